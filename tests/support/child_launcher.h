#pragma once
// Starts the engine processes of a test as children that the kernel stops when the test process dies
// (PR_SET_PDEATHSIG), in place of the detached start; records every start. Installed for its own life.

#include <QList>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "controller/embedded_rclone_manager.h"

namespace test_support {

class ChildLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString workingFolder;
        QProcessEnvironment environment;
        qint64 pid = 0;
    };

    ChildLauncher();
    ~ChildLauncher();

    QList<Start> starts;
    // Runs right after each start, while the engine is still on its way up.
    std::function<void(const Start&)> afterStart;
    // Is the process still there (not yet ended and reaped)?
    bool running(qint64 pid) const;

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace test_support
