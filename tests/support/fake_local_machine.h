#pragma once
// A scripted machine: canned answers for programs, a set of existing folders, recorded calls. Installed as
// the process's LocalMachine for its own life.

#include <QHash>
#include <QList>
#include <QSet>
#include <functional>

#include "platform/local_machine.h"

namespace test_support {

class FakeLocalMachine : public LocalMachine {
public:
    struct Call {
        QString program;
        QStringList arguments;
    };
    // Answers a run; throw CommandStartError from it to play a program that cannot start.
    using Script = std::function<CommandResult(const QString& program, const QStringList& arguments)>;

    FakeLocalMachine() { LocalMachine::setInstanceForTests(this); }
    ~FakeLocalMachine() override { LocalMachine::setInstanceForTests(nullptr); }

    Script script = [](const QString&, const QStringList&) -> CommandResult {
        throw CommandStartError("no such program");
    };
    QSet<QString> folders;
    std::optional<qint64> free;
    bool detachedStarts = true;
    QList<Call> calls;
    QList<Call> detached;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments, int = -1) override {
        calls.append({program, arguments});
        co_return script(program, arguments);
    }
    bool startDetached(const QString& program, const QStringList& arguments) override {
        detached.append({program, arguments});
        return detachedStarts;
    }
    bool folderExists(const QString& path) const override { return folders.contains(path); }
    std::optional<qint64> freeSpace(const QString&) const override { return free; }
};

}  // namespace test_support
