/*
 * Runs programs through QProcess and answers questions about folders and free space, behind an
 * interface whose instance a test can replace. run() waits first for the start or its failure,
 * then for the end within the time limit, and after a kill for the end without a limit. Trouble
 * with the process itself is thrown as CommandStartError, while a nonzero exit code is an ordinary
 * result.
 */
#include "platform/local_machine.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <memory>

#include "base/completion.h"

namespace {
LocalMachine*& installedMachine() {
    static LocalMachine* machine = nullptr;
    return machine;
}
}  // namespace

LocalMachine& LocalMachine::instance() {
    static SystemLocalMachine system;
    return installedMachine() ? *installedMachine() : system;
}

void LocalMachine::setInstanceForTests(LocalMachine* machine) { installedMachine() = machine; }

QCoro::Task<CommandResult> SystemLocalMachine::run(QString program, QStringList arguments, int timeoutMs) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // QCoro's start() waits out its whole time-out (30 s) when the program cannot be started: wait for
    // whichever of "started" and "errorOccurred" comes first.
    auto startedOrFailed = std::make_shared<Completion<bool>>();
    // The handlers hold the completion by shared pointer, so it lives as long as their
    // connections; errorOccurred can come again after the start, for example on a crash or a kill.
    QObject::connect(&process, &QProcess::started, [startedOrFailed] { startedOrFailed->complete(true); });
    QObject::connect(&process, &QProcess::errorOccurred,
                     [startedOrFailed](QProcess::ProcessError) { startedOrFailed->complete(false); });
    process.start();
    const bool started = co_await startedOrFailed->wait();
    if (!started) throw CommandStartError(process.errorString().toStdString());
    // A false answer alone does not prove a time-out, so the state is checked too and a process
    // that has already ended is not killed.
    if (!co_await qCoro(process).waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
        process.kill();
        // Destroying a QProcess that still runs would block the thread; waiting here leaves the
        // event loop free.
        co_await qCoro(process).waitForFinished(-1);
        throw CommandStartError(QStringLiteral("%1 did not end within %2 ms").arg(program).arg(timeoutMs).toStdString());
    }
    if (process.exitStatus() != QProcess::NormalExit) throw CommandStartError(process.errorString().toStdString());
    CommandResult result;
    result.exitCode = process.exitCode();
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return result;
}

bool SystemLocalMachine::startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool SystemLocalMachine::folderExists(const QString& path) const { return QFileInfo(path).isDir(); }

std::optional<qint64> SystemLocalMachine::freeSpace(const QString& path) const {
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) return std::nullopt;
    return info.bytesAvailable();
}
