#include "controller/window_jobs.h"

#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

#include "base/completion.h"
#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/job_runner.h"
#include "util/comm_server.h"
#include "util/dprint.h"
#include "util/window.h"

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
    if (server)
        answer = co_await server->request(client, QStringLiteral("stop_jobs"), QStringLiteral("jobs_stopped"),
                                          timeout);
    if (answer)
        dprint::appLogInfo(QStringLiteral("Window %1 stopped its jobs (%2)").arg(client).arg(*answer));
    else
        dprint::appLogWarning(QStringLiteral("Window %1 did not tell that its jobs stopped").arg(client));
    done->complete(true);
}

QCoro::Task<void> stopOwn(QPointer<StateScope> scope, std::chrono::milliseconds limit,
                          std::shared_ptr<Completion<bool>> done) {
    if (scope) {
        job_run::StopJobsOptions options;
        options.limit = limit;
        co_await job_run::stopJobsBeforeEngineEnds(scope.data(), options);
    }
    done->complete(true);
}
}  // namespace

void setServer(CommServer* server) {
    theServer() = server;
}
CommServer* server() {
    return theServer() ? theServer().data() : window::links().commServer;
}

namespace {
bool& windowsStopped() {
    static bool value = false;
    return value;
}

struct WindowAnswer {
    QStringList names;
    bool named = false;
    bool running = false;
};

QCoro::Task<void> askWindow(QPointer<CommServer> windows, int client, std::chrono::milliseconds timeout,
                            std::shared_ptr<WindowAnswer> answer, std::shared_ptr<Completion<bool>> done) {
    std::optional<QString> text;
    if (windows)
        text = co_await windows->request(client, QStringLiteral("running_transfers"),
                                         QStringLiteral("running_transfers"), timeout);
    const Json list =
        text && *text != QLatin1String("unknown") ? Json::parse(text->toStdString(), nullptr, false) : Json();
    if (list.is_array()) {
        answer->named = true;
        for (const Json& name : list)
            if (name.is_string()) answer->names << QString::fromStdString(name.get<std::string>());
        answer->running = !answer->names.isEmpty();
    } else if (windows) {
        // A window that cannot name them yet (its page is not made) or does not know the question.
        try {
            answer->running = co_await windows->sendMessageAndReceiveResponse(client) == QLatin1String("yes");
        } catch (const std::exception& e) {
            dprint::appLogError(QStringLiteral("has_jobs_running of window %1 failed: %2")
                                    .arg(client)
                                    .arg(QString::fromUtf8(e.what())));
        }
    }
    done->complete(true);
}
}  // namespace

QCoro::Task<Transfers> transfersOfAllWindows(StateScope* scope, std::chrono::milliseconds perWindow) {
    const QPointer<StateScope> state(scope);
    Transfers transfers;
    QPointer<CommServer> windows(server());
    // Every window is asked at once: a silent one costs one time-out, not one per window.
    QList<std::pair<int, std::shared_ptr<WindowAnswer>>> answers;
    std::vector<std::shared_ptr<Completion<bool>>> done;
    if (windows) {
        for (const int client : windows->getClients()) {
            auto answer = std::make_shared<WindowAnswer>();
            auto completion = std::make_shared<Completion<bool>>();
            answers.append({client, answer});
            done.push_back(completion);
            task::startDetached(askWindow(windows, client, perWindow, answer, completion),
                                "asking a window for its transfers");
        }
    }
    transfers.names = co_await job_run::runningTransferNames(scope);
    transfers.running = !transfers.names.isEmpty() || (state && job_run::followsJobs(*state));
    for (const auto& completion : done) co_await completion->wait();
    for (const auto& [client, answer] : answers) {
        transfers.names << answer->names;
        if (answer->running) transfers.running = true;
        if (answer->named && !answer->names.isEmpty()) transfers.namingWindows << client;
    }
    co_return transfers;
}

void markWindowsStopped() {
    windowsStopped() = true;
}

QCoro::Task<void> stopJobsOfAllWindows(StateScope* scope, std::chrono::milliseconds limit,
                                       std::optional<QList<int>> which) {
    std::vector<std::shared_ptr<Completion<bool>>> done;
    QPointer<CommServer> windows(server());
    // A window is given a little more than its own stop may take, for the messages.
    const std::chrono::milliseconds windowLimit = limit + std::chrono::milliseconds(1000);
    QList<int> clients;
    if (which)
        clients = *which;
    else if (windows && !std::exchange(windowsStopped(), false))
        clients = windows->getClients();
    for (const int client : clients) {
        auto completion = std::make_shared<Completion<bool>>();
        done.push_back(completion);
        task::startDetached(stopWindow(windows, client, windowLimit, completion), "stopping a window's jobs");
    }
    auto own = std::make_shared<Completion<bool>>();
    done.push_back(own);
    task::startDetached(stopOwn(QPointer<StateScope>(scope), limit, own), "stopping this window's jobs");
    for (const auto& completion : done) co_await completion->wait();
}

QCoro::Task<QStringList> namesForMainWindow(StateScope& scope) {
    co_return co_await job_run::runningTransferNames(&scope);
}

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
