/*
 * Puts a launcher of its own into the engine manager, which starts each engine as a QProcess child
 * and keeps that object, so that a pid can later be matched to a live process. The launcher
 * captures this object, so the destructor takes it out before it ends the children.
 */
#include "support/child_launcher.h"

#include <csignal>
#include <sys/prctl.h>

namespace test_support {

ChildLauncher::ChildLauncher() {
    EmbeddedRcloneManager::setLauncherForTests([this](const QString& program, const QStringList& arguments,
                                                      const QString& folder, const QProcessEnvironment& environment,
                                                      const QString& outputFile, QString* error) -> std::optional<qint64> {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setWorkingDirectory(folder);
        process->setProcessEnvironment(environment);
        // The error output goes where the manager asks (it reads why an engine did not start there).
        process->setProcessChannelMode(outputFile.isEmpty() ? QProcess::ForwardedChannels
                                                            : QProcess::ForwardedOutputChannel);
        if (!outputFile.isEmpty()) process->setStandardErrorFile(outputFile, QIODevice::Append);
        // Runs in the child between fork and exec, and the setting survives the exec. Linux sends
        // the signal when the thread that forked ends, so start engines from a thread that
        // outlives them.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->start();
        // A failed start leaves no record: the local QProcess is destroyed on return.
        if (!process->waitForStarted(10000)) {
            if (error) *error = process->errorString();
            return std::nullopt;
        }
        const qint64 pid = process->processId();
        starts.append({program, arguments, folder, environment, pid});
        processes_.push_back(std::move(process));
        // Called before the manager receives the pid.
        if (afterStart) afterStart(starts.last());
        return pid;
    });
}

ChildLauncher::~ChildLauncher() {
    EmbeddedRcloneManager::setLauncherForTests(nullptr);
    for (auto& process : processes_) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool ChildLauncher::running(qint64 pid) const {
    // QProcess reports pid 0 once it has noticed its child's end, so an ended engine matches no
    // entry.
    for (const auto& process : processes_)
        if (process->processId() == pid) return process->state() != QProcess::NotRunning;
    return false;
}

}  // namespace test_support
