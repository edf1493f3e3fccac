/*
 * Runs `rclone rcd` as a child process and talks to it over its HTTP remote control. start() makes
 * a temporary folder, credentials and a port, launches the process and polls "core/version"
 * through call() until it gets 200. startJob(), waitForJob() and addFolderRemote() go through
 * call() too, so they need a successful start() first. The port, user and password kept in the
 * object are what both the process and its callers use. call() and the pauses between polls run
 * the Qt event loop, so other timers and sockets of the thread are served meanwhile.
 */
#include "support/rclone_engine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUuid>
#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

#include "controller/connection_controller.h"

namespace test_support {

RcloneEngine::RcloneEngine() = default;
// The process is ended before the members are destroyed, so the folder with its config and cache
// outlives the engine that uses them.
RcloneEngine::~RcloneEngine() { stop(); }

QString RcloneEngine::executable() {
    const QString path = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (path.isEmpty())
        throw std::runtime_error("rclone is not installed: the engine tests need it (apt-get install rclone)");
    return path;
}

// Port 0 lets the system choose. The listener closes on return, so the port is free at that moment
// but not reserved, which is why start() tries more than once.
int RcloneEngine::freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free loopback port");
    return server.serverPort();
}

QString RcloneEngine::configPath() const { return dir_ ? dir_->filePath(QStringLiteral("rclone.conf")) : QString(); }
QString RcloneEngine::dataDir() const { return dir_ ? dir_->filePath(QStringLiteral("data")) : QString(); }

// The folder is made before the alias that points to it. For the name "a" the result is
// dataDir()/a, reached through the engine as "a:".
QString RcloneEngine::addFolderRemote(const QString& name) const {
    const QString folder = dataDir() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make the folder " + folder.toStdString());
    const Json alias{{"name", name.toStdString()}, {"type", "alias"}, {"parameters", {{"remote", folder.toStdString()}}}};
    if (call(QStringLiteral("config/create"), alias).first != 200)
        throw std::runtime_error("the engine refused the alias " + name.toStdString());
    return folder;
}

void RcloneEngine::start(const Options& options) {
    // An earlier process must be gone before the next line replaces dir_, because that deletes the
    // folder the process works in.
    stop();
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) throw std::runtime_error("cannot make a temporary folder");
    QDir(dir_->path()).mkpath(QStringLiteral("data"));
    {
        // The inner scope closes the file, and so flushes it, before rclone reads it.
        QFile conf(configPath());
        if (!conf.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write rclone.conf");
        conf.write(options.configText.toUtf8());
    }
    // Id128 gives 32 hex digits without braces or dashes, so neither value holds a colon, which
    // separates user from password in Basic authentication.
    user_ = QStringLiteral("u") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    password_ = QUuid::createUuid().toString(QUuid::Id128);

    // Each attempt takes a new port and a new process; the folder, the config and the credentials
    // stay the same.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freePort();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // This runs in the child between fork and exec, so only async-signal-safe calls belong
        // here.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The credentials go in after the caller's changes, as the application sets them after its own.
        if (options.editEnvironment) options.editEnvironment(env);
        // rclone reads these variables as --rc-user and --rc-pass, so the password does not appear
        // among the process's arguments.
        env.insert(QStringLiteral("RCLONE_RC_USER"), user_);
        env.insert(QStringLiteral("RCLONE_RC_PASS"), password_);
        process_->setProcessEnvironment(env);
        QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port_),
                         QStringLiteral("--config"), configPath(), QStringLiteral("--cache-dir"),
                         dir_->filePath(QStringLiteral("cache"))};
        args << options.extraArgs;
        if (options.withoutReadOverride) {
            // setpriv drops the two capabilities from the bounding set and then runs the engine in its place
            // (same process, so the parent-death signal still holds).
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty()) throw std::runtime_error("setpriv (util-linux) is not installed");
            // Prepending twice puts the later item first: setpriv gets its own flag, then the
            // rclone path, then "rcd" and the rest.
            args.prepend(executable());
            args.prepend(QStringLiteral("--bounding-set=-dac_override,-dac_read_search"));
            process_->start(setpriv, args);
        } else {
            process_->start(executable(), args);
        }
        if (!process_->waitForStarted(10000)) throw std::runtime_error("rclone did not start");
        // Until it answers (or ends: another program took the port meanwhile), however long the machine takes.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            if (process_->state() != QProcess::Running) break;
            try {
                // call() throws while nothing listens on the port yet. That, like any status but
                // 200, only means another try after 50 ms.
                if (call(QStringLiteral("core/version")).first == 200) return;
            } catch (const std::exception&) {
            }
            QTest::qWait(50);
        }
        const QByteArray output = process_->readAll();
        process_->kill();
        process_->waitForFinished(2000);
        // Attempts 0 and 1 go round again with another port; the third gives up and reports what
        // rclone printed.
        if (attempt == 2) throw std::runtime_error("rclone rcd did not answer: " + output.toStdString());
    }
}

// Asks first with SIGTERM and kills after 3 seconds. A process held by SIGSTOP does not act on
// SIGTERM, so it ends by the kill. The temporary folder stays, so a test can still read its files
// after stop().
void RcloneEngine::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

// The connection holds the port and credentials of this moment; after another start() a new one is
// needed.
ConnectionRef RcloneEngine::connection() const {
    auto c = std::make_shared<ConnectionInfo>();
    c->displayName = QStringLiteral("Test engine");
    c->remoteAddress = url();
    c->userName = user_;
    c->password = password_;
    c->useAccount = true;
    c->resetControllers();
    return c;
}

void RcloneEngine::select() const { ConnectionController::instance().setSelectedForTests(connection()); }

std::pair<int, Json> RcloneEngine::call(const QString& endpoint, const Json& body) const {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(url() + QLatin1Char('/') + endpoint));
    req.setRawHeader("Authorization", "Basic " + (user_ + QLatin1Char(':') + password_).toUtf8().toBase64());
    req.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = nam.post(req, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would then
    // wait forever.
    if (!reply->isFinished()) loop.exec();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    const QString err = reply->errorString();
    reply->deleteLater();
    // Any HTTP answer has a status, also 404 or 500, which Qt counts as errors; those are returned
    // to the caller. Without a status no answer came, and that throws.
    if (!status.isValid()) throw std::runtime_error(err.toStdString());
    // The last argument turns parse exceptions off, so a body that is not JSON comes back as a
    // discarded value.
    Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded()) parsed = nullptr;
    return {status.toInt(), parsed};
}

// `body` is a copy, so the added flag does not reach the caller's object. With it rclone answers
// at once with a job number instead of waiting for the work to end.
qint64 RcloneEngine::startJob(const QString& endpoint, Json body) const {
    body["_async"] = true;
    auto [status, reply] = call(endpoint, body);
    if (status != 200 || !reply.is_object() || !reply.contains("jobid"))
        throw std::runtime_error("the engine did not start the job: " + reply.dump());
    return reply["jobid"].get<qint64>();
}

// False means either a failed job or a timeout. The time is checked between polls only, and a
// status other than 200 is polled again.
bool RcloneEngine::waitForJob(qint64 jobId, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const auto [status, body] = call(QStringLiteral("job/status"), Json{{"jobid", jobId}});
        if (status == 200 && body.value("finished", false)) return body.value("success", false);
        QTest::qWait(50);
    }
    return false;
}

void RcloneEngine::writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // WriteOnly empties an existing file first; a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace test_support
