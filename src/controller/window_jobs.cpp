#include "controller/window_jobs.h"

#include <QPointer>
#include <memory>
#include <vector>

#include "base/completion.h"
#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/job_runner.h"
#include "util/comm_server.h"
#include "util/dprint.h"

namespace window_jobs {
namespace {
QPointer<CommServer>& theServer() {
    static QPointer<CommServer> server;
    return server;
}

// One window's stop: done once it answered or its time ran out.
QCoro::Task<void> stopWindow(QPointer<CommServer> server, int client, std::chrono::milliseconds timeout,
                             std::shared_ptr<Completion<bool>> done) {
    std::optional<QString> answer;
    if (server) answer = co_await server->request(client, QStringLiteral("stop_jobs"), QStringLiteral("jobs_stopped"), timeout);
    if (answer) dprint::appLogInfo(QStringLiteral("Window %1 stopped its jobs (%2)").arg(client).arg(*answer));
    else dprint::appLogWarning(QStringLiteral("Window %1 did not tell that its jobs stopped").arg(client));
    done->complete(true);
}

QCoro::Task<void> stopOwn(QPointer<StateScope> scope, std::chrono::milliseconds limit, std::shared_ptr<Completion<bool>> done) {
    if (scope) {
        job_run::StopJobsOptions options;
        options.limit = limit;
        co_await job_run::stopJobsBeforeEngineEnds(scope.data(), options);
    }
    done->complete(true);
}
}  // namespace

void setServer(CommServer* server) { theServer() = server; }
CommServer* server() { return theServer().data(); }

QCoro::Task<QStringList> transfersOfAllWindows(StateScope* scope, std::chrono::milliseconds perWindow) {
    const QPointer<StateScope> state(scope);
    QStringList names = co_await job_run::runningTransferNames(scope);
    QPointer<CommServer> windows(server());
    if (!windows) co_return names;
    for (const int client : windows->getClients()) {
        if (!windows) break;
        const std::optional<QString> answer =
            co_await windows->request(client, QStringLiteral("running_transfers"), QStringLiteral("running_transfers"), perWindow);
        if (!answer || *answer == QLatin1String("unknown")) {
            if (!answer) dprint::appLogWarning(QStringLiteral("Window %1 did not name its transfers").arg(client));
            continue;
        }
        const Json list = Json::parse(answer->toStdString(), nullptr, false);
        if (!list.is_array()) continue;
        for (const Json& name : list)
            if (name.is_string()) names << QString::fromStdString(name.get<std::string>());
    }
    co_return names;
}

QCoro::Task<void> stopJobsOfAllWindows(StateScope* scope, std::chrono::milliseconds limit) {
    std::vector<std::shared_ptr<Completion<bool>>> done;
    QPointer<CommServer> windows(server());
    // A window is given a little more than its own stop may take, for the messages.
    const std::chrono::milliseconds windowLimit = limit + std::chrono::milliseconds(1000);
    if (windows) {
        for (const int client : windows->getClients()) {
            auto completion = std::make_shared<Completion<bool>>();
            done.push_back(completion);
            task::startDetached(stopWindow(windows, client, windowLimit, completion), "stopping a window's jobs");
        }
    }
    auto own = std::make_shared<Completion<bool>>();
    done.push_back(own);
    task::startDetached(stopOwn(QPointer<StateScope>(scope), limit, own), "stopping this window's jobs");
    for (const auto& completion : done) co_await completion->wait();
}

QCoro::Task<QStringList> namesForMainWindow(StateScope& scope) { co_return co_await job_run::runningTransferNames(&scope); }

QCoro::Task<QString> stopForMainWindow(StateScope& scope) {
    const job_run::EngineEndStop stopped = co_await job_run::stopJobsBeforeEngineEnds(&scope);
    co_return QStringLiteral("%1:%2").arg(stopped.stopped).arg(stopped.interrupted);
}

QString transferList(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names) lines << QStringLiteral("\u2022 ") + name;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace window_jobs
