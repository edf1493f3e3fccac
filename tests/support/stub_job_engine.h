#pragma once
// A stub engine that plays asynchronous jobs for the job-following tests: every job stays unfinished until
// the test finishes it, its status poll can be made to fail on demand (another status code, or no answer at
// all), and its statistics and transferred lists are scripted. "sync/sync" and "sync/bisync" start a new job
// each; "core/command" starts a job that has ended with the scripted log text. Requests are recorded by the underlying StubEngine.

#include <QHash>
#include <QString>

#include "base/json.h"
#include "support/stub_engine.h"

namespace test_support {

class StubJobEngine {
public:
    struct Job {
        bool finished = false;
        bool success = true;
        QString error;
        int statusCode = 200;      // another code: the status poll is answered with it
        bool noAnswer = false;     // the status poll gets no answer at all
        Json stats = Json::object();
        Json transferred = Json::array();
        Json output = nullptr;  // the "output" of its status (a command job's result)
    };

    StubJobEngine() {
        stub.on("job/status", [this](const StubRequest& r) {
            const qint64 id = parseJson(r.body).value("jobid", qint64(-1));
            const Job& j = jobs[id];
            if (j.noAnswer) return StubResponse{.neverAnswer = true};
            if (j.statusCode != 200) return StubResponse{.status = j.statusCode, .body = "{\"error\":\"scripted\"}"};
            Json body{{"id", id}, {"finished", j.finished}, {"success", j.success}, {"error", toStd(j.error)},
                      {"group", toStd(QStringLiteral("job/%1").arg(id))}};
            if (!j.output.is_null()) body["output"] = j.output;
            return StubResponse{.body = QByteArray::fromStdString(body.dump())};
        });
        stub.on("core/stats", [this](const StubRequest& r) {
            return StubResponse{.body = QByteArray::fromStdString(jobs[groupJob(r)].stats.dump())};
        });
        stub.on("core/transferred", [this](const StubRequest& r) {
            const Json body{{"transferred", jobs[groupJob(r)].transferred}};
            return StubResponse{.body = QByteArray::fromStdString(body.dump())};
        });
        const auto start = [this](const StubRequest&) {
            const qint64 id = nextJobId++;
            jobs[id];
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", id}}.dump())};
        };
        stub.on("sync/sync", start);
        stub.on("sync/bisync", start);
        // A command runs as a job that has ended by its first status poll, with the scripted output.
        stub.on("core/command", [this](const StubRequest&) {
            if (commandStatus != 200) return StubResponse{.status = commandStatus, .body = commandOutput};
            const qint64 id = nextJobId++;
            Job& j = jobs[id];
            j.finished = true;
            j.output = Json{{"error", commandFailed}, {"result", commandOutput.toStdString()}};
            return StubResponse{.body = QByteArray::fromStdString(Json{{"jobid", id}}.dump())};
        });
    }

    Job& job(qint64 id) { return jobs[id]; }
    void finish(qint64 id, bool success = true) {
        jobs[id].finished = true;
        jobs[id].success = success;
    }
    // The number of requests to `endpoint` about job `id`.
    int requestsAbout(const QByteArray& endpoint, qint64 id) const {
        int n = 0;
        for (const StubRequest& r : stub.requestsTo(endpoint))
            if (jobOf(r) == id) ++n;
        return n;
    }
    // The job of a recorded request ("jobid", or "group" "job/<id>"); -1 when it names none.
    static qint64 jobOf(const StubRequest& r) {
        const Json body = parseJson(r.body);
        if (body.contains("jobid")) return body["jobid"].get<qint64>();
        return groupJob(r);
    }

    StubEngine stub;
    QHash<qint64, Job> jobs;
    qint64 nextJobId = 1;
    QByteArray commandOutput = "{}";
    int commandStatus = 200;  // another code: "core/command" is answered with it
    bool commandFailed = false;  // the command's output says it failed

private:
    static qint64 groupJob(const StubRequest& r) {
        const Json body = parseJson(r.body);
        const QString group = fromStd(body.value("group", std::string()));
        bool ok = false;
        const qint64 id = group.section(QLatin1Char('/'), 1).toLongLong(&ok);
        return ok ? id : -1;
    }
};

}  // namespace test_support
