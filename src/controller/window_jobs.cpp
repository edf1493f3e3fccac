#include "controller/window_jobs.h"

#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

#include "base/completion.h"
#include "base/json.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/cut_files.h"
#include "controller/job_runner.h"
#include "util/comm_server.h"
#include "util/dprint.h"
#include "util/window.h"

namespace window_jobs {
namespace {
// The most files a window passes on as written by jobs it could not stop.
constexpr qsizetype kPassedFiles = 200;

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
    if (answer) {
        // "<stopped>:<interrupted>", then the files that its jobs given up on were writing.
        const qsizetype first = answer->indexOf(QLatin1Char(':'));
        const qsizetype second = first < 0 ? -1 : answer->indexOf(QLatin1Char(':'), first + 1);
        if (second > 0)
            cut_files::keep(cut_files::fromJson(Json::parse(answer->mid(second + 1).toStdString(), nullptr, false)));
        dprint::appLogInfo(QStringLiteral("Window %1 stopped its jobs (%2)").arg(client).arg(answer->left(second)));
    } else
        dprint::appLogWarning(QStringLiteral("Window %1 did not tell that its jobs stopped").arg(client));
    done->complete(answer.has_value());
}

// After a window did not tell that its jobs stopped (too busy to answer in time): every job the engine still
// knows is stopped through the engine, so that it removes what they had begun before it ends. A stop of a job
// that has ended changes nothing. The window records its runs once it comes to it.
QCoro::Task<void> stopWhatTheEngineRuns(std::chrono::milliseconds timeout) {
    const auto send = [timeout](const QString& endpoint, const Json& body) -> QCoro::Task<ApiReply> {
        ApiRequest request = API::buildRequest(endpoint, body);
        request.headTimeout = std::min(API::headTimeout(), timeout);
        request.stallTimeout = request.headTimeout;
        request.totalTimeout = timeout;
        co_return co_await API::send(std::move(request));
    };
    try {
        const ApiReply listed = co_await send(QStringLiteral("job/list"), Json::object());
        const Json ids = listed.ok() ? listed.jsonObject().value("jobids", Json::array()) : Json::array();
        std::vector<QCoro::Task<ApiReply>> stops;
        for (const Json& id : ids) {
            if (!id.is_number_integer()) continue;
            dprint::appLogInfo(QStringLiteral("Engine job %1 is stopped for a window that did not answer")
                                   .arg(id.get<qint64>()));
            stops.push_back(send(QStringLiteral("job/stop"), Json{{"jobid", id.get<qint64>()}}));
        }
        for (auto& stop : stops) co_await std::move(stop);
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("The engine's jobs could not be stopped: ") + QString::fromUtf8(e.what()));
    }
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
    bool everyWindowAnswered = true;
    for (const auto& completion : done)
        if (!co_await completion->wait()) everyWindowAnswered = false;
    if (!everyWindowAnswered) co_await stopWhatTheEngineRuns(job_run::timings().stopRequestTimeout);
}

QCoro::Task<QStringList> namesForMainWindow(StateScope& scope) {
    co_return co_await job_run::runningTransferNames(&scope);
}

QCoro::Task<QString> stopForMainWindow(StateScope& scope) {
    const job_run::EngineEndStop stopped = co_await job_run::stopJobsBeforeEngineEnds(&scope);
    // The files of the jobs whose stop the engine did not answer: the main instance removes them once it has
    // ended the engine.
    const QList<cut_files::Candidate> files = cut_files::kept().mid(0, kPassedFiles);
    co_return QStringLiteral("%1:%2:").arg(stopped.stopped).arg(stopped.interrupted) +
              QString::fromStdString(cut_files::toJson(files).dump());
}

QString transferList(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names) lines << QStringLiteral("\u2022 ") + name;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace window_jobs
