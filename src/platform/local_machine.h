#pragma once
// Programs and files of the machine the application runs on: runs a program with an argument list (never a
// shell) and reads its exit code and output, starts one without waiting, looks at folders and free space.
// Tests install a double that answers with canned outputs.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

struct CommandResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// The program could not be started (not found, not executable) or did not end normally.
class CommandStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LocalMachine {
public:
    virtual ~LocalMachine() = default;

    // Runs `program` with `arguments` to its end; throws CommandStartError when it cannot start or crashes, or
    // when it has not ended within `timeoutMs` (then it is killed; -1 waits as long as it runs).
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments, int timeoutMs = -1) = 0;
    // Starts `program` detached; answers whether it started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    virtual bool folderExists(const QString& path) const = 0;
    // Free bytes of the file system that holds `path`, or nothing.
    virtual std::optional<qint64> freeSpace(const QString& path) const = 0;

    // The process-wide instance: the real machine unless a test installed another.
    static LocalMachine& instance();
    // Installs `machine` (not owned) until called again with nullptr.
    static void setInstanceForTests(LocalMachine* machine);
};

// The real machine, through QProcess and QStorageInfo.
class SystemLocalMachine : public LocalMachine {
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments, int timeoutMs = -1) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    bool folderExists(const QString& path) const override;
    std::optional<qint64> freeSpace(const QString& path) const override;
};
