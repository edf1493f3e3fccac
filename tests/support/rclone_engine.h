#pragma once
// A real rclone engine for tests: `rclone rcd` on a free loopback port with a temporary config, a random
// user and password, and a temporary folder for the test's files. It ends with the test process (the kernel
// is told to stop it when its parent dies) and is stopped by its process id.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "base/json.h"
#include "model/connection_info.h"

namespace test_support {

class RcloneEngine {
public:
    struct Options {
        // Lines of the rclone.conf to start with (remotes can also be made later through "config/create").
        QString configText{};
        QStringList extraArgs{};
        // Runs the engine without the power to read or search what its user may not (tests run as root):
        // then a folder of mode 000 is unreadable to it, as it is to anyone else.
        bool withoutReadOverride = false;
        // Changes the engine's environment before it starts; the credentials are set after it.
        std::function<void(QProcessEnvironment&)> editEnvironment{};
    };

    RcloneEngine();
    ~RcloneEngine();

    // Starts the engine and waits until it answers; throws std::runtime_error (with rclone's output) when it
    // does not start, e.g. when rclone is not installed.
    void start(const Options& options);
    void start() { start(Options{}); }
    void stop();

    int port() const { return port_; }
    // The engine's process id (0 when it does not run): a test may hold the engine still with SIGSTOP and let
    // it go on with SIGCONT, so that a request is surely in flight.
    qint64 processId() const { return process_ ? process_->processId() : 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString user() const { return user_; }
    QString password() const { return password_; }
    QString configPath() const;
    // A folder that lives as long as the engine object; use it for local files of the test.
    QString dataDir() const;

    // A connection to this engine with its credentials.
    ConnectionRef connection() const;
    // Makes it the selected connection of the process (without the selection steps).
    void select() const;

    // One request straight to the engine, outside the client under test: POST <endpoint> with `body`.
    // Throws on a transport failure; returns the status and the parsed object (null when not JSON).
    std::pair<int, Json> call(const QString& endpoint, const Json& body = Json::object()) const;

    // Starts an asynchronous engine job ("_async" is added to `body`) and returns its job number; throws when
    // the engine refuses.
    qint64 startJob(const QString& endpoint, Json body) const;
    // Polls "job/status" until the job has finished (true when it succeeded) or `timeoutMs` has passed (false).
    bool waitForJob(qint64 jobId, int timeoutMs = 60000) const;
    // Makes the folder dataDir()/<name> and an alias remote <name> for it; returns the folder. Throws when the
    // engine refuses.
    QString addFolderRemote(const QString& name) const;
    // Writes `data` to `path`, making the folders on the way; throws when it cannot.
    static void writeFile(const QString& path, const QByteArray& data);

    // The path of the rclone executable (found on PATH); throws when none is installed.
    static QString executable();
    static int freePort();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = -1;
    QString user_;
    QString password_;
};

}  // namespace test_support
