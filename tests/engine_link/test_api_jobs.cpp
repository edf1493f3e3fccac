// The job-following requests and the version probe: against the real engine for what it answers, against
// the stub for every way a request can fail (status 500 and 401, a body that is not JSON or not an object,
// headers that never come, a refused connection, a self-signed certificate).
#include <QDir>
#include <QFile>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/provider/compare_retrieving_provider.h"
#include "model/global.h"
#include "support/await_task.h"
#include "support/log_lines.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// The longest wait for a job of the real engine to reach a state.
constexpr int kEngineWaitMs = 30000;
// Keeps three states apart, so that a field missing from a reply shows as "null" and is not
// mistaken for false.
QString flag(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "null"; }

// Runs one operation against the selected connection and sums its result up in a line.
QString runOperation(const QString& op, StateScope& scope, const ConnectionRef& probed) {
    if (op == "coreStatsJob") {
        // A failed request yields a default StatsItem, and comparing with one tells that apart
        // from real numbers.
        const StatsItem s = awaitTask(API::coreStatsJob(3));
        return s == StatsItem{} ? QStringLiteral("empty") : s.toString();
    }
    if (op == "getJobStatus") {
        const JobStatus s = awaitTask(API::getJobStatus(3));
        // The text of a caught exception depends on the kind of failure, so it is folded into
        // "caught". A text that begins with "Failed" is built from the status code and is kept
        // whole: a 500 reads "error=Failed to get job status. Status Code: 500", a body that is
        // not JSON "error=caught".
        const QString error = s.error.value_or(QString());
        return QStringLiteral("id=%1 finished=%2 success=%3 error=%4")
            .arg(s.id)
            .arg(flag(s.finished), flag(s.success),
                 error.startsWith(QLatin1String("Failed")) ? error : error.isEmpty() ? "none" : "caught");
    }
    if (op == "fetchTransferredJob") return QStringLiteral("items=%1").arg(awaitTask(API::fetchTransferredJob(3)).size());
    if (op == "cancelJob") return awaitTask(API::cancelJob(3)) ? "true" : "false";
    if (op == "getTotalSize") {
        // The size comes back through the provider in the scope. A new scope starts at 0, so
        // "count=0" means that the call added nothing.
        awaitTask(API::getTotalSize(QStringLiteral("r:x"), &scope));
        return QStringLiteral("count=%1").arg(scope.read(compareRetrievingProvider)->state());
    }
    if (op == "getVersion") {
        // The probe asks the connection it is given, not the selected one, and writes what it
        // learns into that object; the system is therefore read from the connection. Success
        // prints as 1 or 0 here, not as a word.
        const GetVersionResult r = awaitTask(API::getVersion(probed, &scope));
        return QStringLiteral("success=%1 status=%2 os=%3").arg(r.success).arg(r.statusCode).arg(probed->os());
    }
    // qFatal ends the program, so the function needs no return value after it. A misspelt
    // operation name stops the run instead of passing as some result.
    qFatal("unknown operation");
}

// An operation that is not in the map gives a null pointer. A new one therefore needs an entry
// here, a branch in runOperation and a row in failures_data, all under the same name.
const char* endpointOf(const QString& op) {
    static const QHash<QString, const char*> map{{"coreStatsJob", "core/stats"},       {"getJobStatus", "job/status"},
                                                 {"fetchTransferredJob", "core/transferred"}, {"cancelJob", "job/stop"},
                                                 {"getTotalSize", "operations/size"}, {"getVersion", "core/version"}};
    return map.value(op);
}
}  // namespace

// Each test picks its own engine: a local stub with set answers, or the real one, which starts
// once and is shared by the tests that use it. The failures matrix sends every operation through
// runOperation and compares its one-line summary, the error lines logged, the requests the stub
// saw and the notices counted. What init resets (selection, log, time limit) is global state, so a
// test has to select its connection itself before it sends anything other than the probe.
class TestApiJobs : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Registered by address as the receiver of user notices, and taken out again in
    // cleanupTestCase before this object is destroyed. Init does not reset its counters:
    // networkErrors has to stay 0 over all rows, while a test that expects a notice sets its
    // counter to 0 first.
    NoticeCounter presenter;

private slots:
    void initTestCase() {
        engine.start();
        user_notice::install(&presenter);
    }
    void cleanupTestCase() { user_notice::install(nullptr); }
    // Leaves no connection selected, which the tests for NoSelectedConnection rely on, and an
    // empty log, so that the error lines counted later belong to the current row.
    void init() {
        app_wiring::resetForTests();
        Global::logger().clear();
        API::setHeadTimeoutForTests(30000ms);
    }
    // Runs even when a check has returned early, so the 300 ms limit of the "no head" rows does
    // not outlast the row that set it.
    void cleanup() { API::setHeadTimeoutForTests(30000ms); }

    // ---- failures, by operation and kind ------------------------------------------------------------------
    void failures_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("kind");
        // The line that runOperation builds, so a change of its format has to be made in both
        // places.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("logLine");  // the error line logged, or its start when it ends in "…"

        // The first two names serve as the status code as well and are put in place of "%1" in the
        // expected texts. The other four produce no error status; the operations meet them as
        // exceptions, apart from cancelJob, which does not look at the body.
        const QStringList kinds{"500", "401", "not json", "array", "no head", "refused"};
        struct Op {
            const char* name;
            QString statusResult;  // for 500; "%1" stands for the status
            QString statusLog;
            QString caughtResult;
            QString caughtLog;
        };
        // Two outcomes for each operation: one for an error status, one for a caught exception.
        // They differ in meaning for two of them. getJobStatus reports the job as finished after
        // an error status but as unfinished after an exception, and getVersion counts any reply
        // with a status as a success, because something answered, and gives status 0 when nothing
        // usable came.
        const QList<Op> ops{
            {"coreStatsJob", "empty", "Failed to fetch stats. Status Code: %1", "empty", "coreStatsJob - Error: …"},
            {"getJobStatus", "id=3 finished=true success=false error=Failed to get job status. Status Code: %1",
             "Failed to get job 3 status. Status Code: %1", "id=3 finished=false success=false error=caught",
             "getJobStatus - Error: …"},
            {"fetchTransferredJob", "items=0", "Failed to fetch transferred. Status Code: %1", "items=0",
             "fetchTransferredJob - Error: …"},
            {"cancelJob", "false", "Failed to cancel job. Status Code: %1", "false", "cancelJob - Error: …"},
            {"getTotalSize", "count=0", "Failed to getTotalSize. Status Code: %1", "count=0", "getTotalSize - Error: …"},
            {"getVersion", "success=1 status=%1 os=N/A", "❌ Failed to getVersion. Status Code: %1, Response: …",
             "success=0 status=0 os=N/A", "❌ getVersion - Error: …"},
        };
        for (const Op& op : ops) {
            for (const QString& kind : kinds) {
                // Starts from the exception outcome; the branches below replace it where a kind or
                // an operation differs. Six operations times six kinds make 36 rows.
                QString result = op.caughtResult;
                QString log = op.caughtLog;
                if (kind == "500" || kind == "401") {
                    // The copy is needed because replace changes the string in place and op is
                    // const. For getVersion and "401" the result becomes "success=1 status=401
                    // os=N/A".
                    result = QString(op.statusResult).replace("%1", kind);
                    log = QString(op.statusLog).replace("%1", kind);
                } else if (QString(op.name) == "cancelJob" && (kind == "not json" || kind == "array")) {
                    result = "true";  // a 200 reply ends the job whatever its body says
                    // An empty expectation means that no error line may be logged at all.
                    log.clear();
                } else if (QString(op.name) == "getVersion" && kind == "no head") {
                    // No "…" at the end, so this line is compared whole; the refused case below
                    // fixes only the start, as the rest depends on the system.
                    log = "❌ getVersion - Error: Request timed out";
                } else if (QString(op.name) == "getVersion" && kind == "refused") {
                    log = "❌ getVersion - Error: SocketException: …";
                }
                QTest::addRow("%s: %s", op.name, qPrintable(kind)) << op.name << kind << result << log;
            }
        }
    }
    void failures() {
        QFETCH(QString, op);
        QFETCH(QString, kind);
        QFETCH(QString, result);
        QFETCH(QString, logLine);
        StubEngine stub;
        // A refused connection keeps this default answer, which is not used, since the address is
        // turned away from the stub further down.
        StubResponse response;
        if (kind == "500") response = StubResponse{.status = 500, .body = R"({"error":"boom"})"};
        else if (kind == "401") response = StubResponse{.status = 401, .body = "Unauthorized"};
        else if (kind == "not json") response = StubResponse{.body = "<html>ok</html>", .contentType = "text/html"};
        else if (kind == "array") response = StubResponse{.body = "[1,2]"};
        else if (kind == "no head") response = StubResponse{.neverAnswer = true};
        stub.on(endpointOf(op), response);
        // Only the headers that never come meet the short limit; every other reply has the usual one.
        if (kind == "no head") API::setHeadTimeoutForTests(300ms);

        // A shared object: the changes made to it below, and those the probe makes, are all seen
        // through c.
        ConnectionRef c = stub.connection();
        if (kind == "refused") {
            // Nothing listens on a port that was just found free, so the connection is refused at
            // once instead of timing out.
            c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
            // The probe works from the connection's controller fields, as probeHeadersAndOs shows
            // for name and password, so they are set anew after the address has changed.
            c->resetControllers();
        }
        // With nothing selected for getVersion, its rows also prove that the probe gets by with
        // the connection passed to it.
        if (op != "getVersion") ConnectionController::instance().setSelectedForTests(c);
        StateScope scope;
        QCOMPARE(runOperation(op, scope, c), result);

        const QStringList errors = linesAt(LogLevel::error);
        if (logLine.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            // One failure, one line: an operation that logged in two places, or tried again and
            // failed twice, would show here.
            QCOMPARE(errors.size(), 1);
            // Chops the closing "…", which is a single QChar, and compares the rest as a prefix.
            if (logLine.endsWith(QStringLiteral("…"))) QVERIFY2(errors[0].startsWith(logLine.chopped(1)), qPrintable(errors[0]));
            else QCOMPARE(errors[0], logLine);
        }
        // Exactly one request means that no kind of failure is tried again. A request whose
        // headers never come has still reached the stub and counts.
        if (kind != "refused") QCOMPARE(stub.requestsTo(endpointOf(op)).size(), 1);

        // Only the probe records, and nothing asks for the network-error dialog.
        const auto& log = scope.read(apiCallLogProvider)->state();
        QCOMPARE(log.size(), op == "getVersion" ? 1 : 0);
        if (op == "getVersion") {
            QCOMPARE(log[0].level, QStringLiteral("ERROR"));
            // An error status is recorded as failed, everything caught as an exception. A time-out
            // also has an operation name of its own, checked on the next line.
            QCOMPARE(log[0].status, kind == "500" || kind == "401" ? OperationStatus::failed : OperationStatus::exception);
            QCOMPARE(log[0].operation, kind == "no head" ? QStringLiteral("getVersion timed out") : QStringLiteral("getVersion"));
            if (kind == "500") QCOMPARE(log[0].message, QStringLiteral("Status Code: 500"));
            QCOMPARE(c->rcloneVersion, QStringLiteral("N/A"));
        }
        // Checked after every row although the counter is not reset, so one notice in any row
        // fails all rows after it too.
        QCOMPARE(presenter.networkErrors, 0);
    }

    // The missing selection reaches the caller as an exception, unlike the failures in the matrix,
    // which each operation catches and turns into a neutral result. It is not logged either, as
    // the last check shows.
    void requestsNeedASelectedConnectionButTheProbeDoesNot() {
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::coreStatsJob(1)));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::getJobStatus(1)));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::fetchTransferredJob(1)));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::cancelJob(1)));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::getTotalSize(QStringLiteral("r:"), nullptr)));
        // Passed to the probe but not selected, so the selection is still empty when the probe
        // succeeds.
        ConnectionRef c = engine.connection();
        QCOMPARE(awaitTask(API::getVersion(c)), (GetVersionResult{.success = true, .statusCode = 200, .error = std::nullopt}));
        QVERIFY(linesAt(LogLevel::error).isEmpty());
    }

    void tooManyOpenFilesOpensItsDialog_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("stats") << "coreStatsJob";
        QTest::newRow("status") << "getJobStatus";
        QTest::newRow("transferred") << "fetchTransferredJob";
    }
    void tooManyOpenFilesOpensItsDialog() {
        QFETCH(QString, op);
        // An address that cannot be parsed fails inside the caught part with this text.
        auto c = std::make_shared<ConnectionInfo>();
        c->remoteAddress = QStringLiteral("Too many open files");
        ConnectionController::instance().setSelectedForTests(c);
        // The presenter outlives the rows, so without this the second row would count the notice
        // of the first.
        presenter.tooManyOpenFiles = 0;
        StateScope scope;
        const QString result = runOperation(op, scope, c);
        // The neutral result of each of the three operations: the dialog comes on top of the usual
        // handling and does not replace it.
        QVERIFY(result == "empty" || result == "items=0" || result.contains("finished=false"));
        QCOMPARE(linesAt(LogLevel::error), QStringList{op + QStringLiteral(" - Error: Too many open files")});
        QCOMPARE(presenter.tooManyOpenFiles, 1);
    }

    // ---- a self-signed engine certificate ----------------------------------------------------------------
    void selfSignedCertificate_data() {
        QTest::addColumn<bool>("disableSSLVerification");
        QTest::newRow("verified: rejected") << false;
        QTest::newRow("check off: accepted") << true;
    }
    void selfSignedCertificate() {
        QFETCH(bool, disableSSLVerification);
        // The stub speaks TLS with a certificate that no authority has signed, so whether a
        // request gets through depends on the connection's flag alone.
        StubEngine stub(StubEngine::Transport::tls);
        stub.on("core/version", StubResponse{.body = R"({"version":"v9.9.9","os":"linux"})"});
        stub.on("job/stop", StubResponse{});
        QVERIFY(stub.url().startsWith("https://"));
        ConnectionRef c = stub.connection();
        c->disableSSLVerification = disableSSLVerification;

        // The probe follows the connection's own choice.
        const GetVersionResult r = awaitTask(API::getVersion(c));
        // The flag doubles as the expected result. With the check on, the handshake fails and the
        // probe ends as for any connection error: no success, status 0 and version "N/A".
        QCOMPARE(r.success, disableSSLVerification);
        QCOMPARE(r.statusCode, disableSSLVerification ? 200 : 0);
        QCOMPARE(c->rcloneVersion, disableSSLVerification ? QStringLiteral("v9.9.9") : QStringLiteral("N/A"));

        // Other requests follow the selected connection's choice.
        ConnectionController::instance().setSelectedForTests(c);
        QCOMPARE(awaitTask(API::cancelJob(5)), disableSSLVerification);
        // A rejected certificate stops the request before it is sent, so the stub sees none; a
        // count of 1 here would mean that data went out before the check.
        QCOMPARE(stub.requestsTo("job/stop").size(), disableSSLVerification ? 1 : 0);
    }

    // ---- the stub's answers: bodies and decoding -----------------------------------------------------------
    void transferredBodiesAndBytes() {
        StubEngine stub;
        stub.select();
        stub.on("core/transferred", StubResponse{.body = R"({"transferred":[
            {"name":"a","size":1048576,"bytes":0,"error":""},
            {"name":"b","size":1048576,"bytes":0,"error":"failed"},
            {"name":"c","size":5,"bytes":3,"error":""}]})"});
        const QList<TransferredItem> items = awaitTask(API::fetchTransferredJob(7));
        QCOMPARE(items.size(), 3);
        // A finished item that reports 0 bytes and no error gets its size as bytes, here 1048576.
        // With an error, as in the second item, the 0 stays, and a count above 0 is kept even when
        // it is below the size, like 3 of 5 in the third.
        QCOMPARE(items[0].bytes, std::optional<qint64>(1048576));
        QCOMPARE(items[1].bytes, std::optional<qint64>(0));
        QCOMPARE(items[2].bytes, std::optional<qint64>(3));
        // Job -1 stands for all transfers: the body is then an empty object, where job 7 sends the
        // group "job/7".
        awaitTask(API::fetchTransferredJob(-1));
        QCOMPARE(stub.requestsTo("core/transferred")[0].body, QByteArray(R"({"group":"job/7"})"));
        QCOMPARE(stub.requestsTo("core/transferred")[1].body, QByteArray("{}"));

        // A new answer for the same endpoint replaces the earlier one. A 200 reply without the
        // "transferred" list gives an empty list, but it is logged as an error and not taken for a
        // job without transfers.
        stub.on("core/transferred", StubResponse{.body = R"({"other":[]})"});
        QCOMPARE(awaitTask(API::fetchTransferredJob(7)).size(), 0);
        QVERIFY(linesAt(LogLevel::error).last().startsWith("fetchTransferredJob - Error: "));
    }

    void requestBodies() {
        StubEngine stub;
        stub.select();
        stub.on("core/stats", StubResponse{.body = R"({"bytes":1536.7})"});
        stub.on("job/status", StubResponse{.body = R"({"id":42,"finished":false})"});
        stub.on("job/stop", StubResponse{});
        stub.on("operations/size", StubResponse{.body = R"({"count":12,"bytes":3000})"});
        // The fraction is cut off, not rounded: 1536.7 becomes 1536, where rounding would give
        // 1537.
        QCOMPARE(awaitTask(API::coreStatsJob(42)).bytes, std::optional<qint64>(1536));
        QCOMPARE(awaitTask(API::getJobStatus(42)).id, 42);
        QVERIFY(awaitTask(API::cancelJob(42)));
        StateScope scope;
        awaitTask(API::getTotalSize(QStringLiteral("gdrive:Photos"), &scope));
        awaitTask(API::getTotalSize(QStringLiteral("/home/x"), &scope));
        // The two calls add up, 12 + 12, so the provider holds a running total and not the size of
        // the last path.
        QCOMPARE(scope.read(compareRetrievingProvider)->state(), 24);

        QCOMPARE(stub.requestsTo("core/stats")[0].body, QByteArray(R"({"group":"job/42"})"));
        QCOMPARE(stub.requestsTo("job/status")[0].body, QByteArray(R"({"jobid":42})"));
        QCOMPARE(stub.requestsTo("job/stop")[0].body, QByteArray(R"({"jobid":42})"));
        QCOMPARE(stub.requestsTo("operations/size")[0].body, QByteArray(R"({"fs":"gdrive:Photos"})"));
        QCOMPARE(stub.requestsTo("operations/size")[1].body, QByteArray(R"({"fs":"/home/x"})"));
        QCOMPARE(stub.requestsTo("core/stats")[0].headers.value("content-type"), QByteArray("application/json"));

        // A count that is not an integer, and a scope-less call, add nothing.
        stub.on("operations/size", StubResponse{.body = R"({"count":"12"})"});
        awaitTask(API::getTotalSize(QStringLiteral("r:"), &scope));
        stub.on("operations/size", StubResponse{.body = R"({"count":1})"});
        awaitTask(API::getTotalSize(QStringLiteral("r:"), nullptr));
        QCOMPARE(scope.read(compareRetrievingProvider)->state(), 24);
        // Each of the two calls above sends its request and leaves an error line, while the total
        // stays at 24.
        QCOMPARE(linesAt(LogLevel::error).size(), 2);
    }

    void probeHeadersAndOs() {
        StubEngine stub;
        stub.on("core/version", StubResponse{.body = R"({"version":"v1.2.3","os":"darwin","arch":"arm64"})"});
        // Stored and edited account data differ on purpose: the header checked below carries
        // "edited:pw", so the probe tries what is in the controller fields and not what was saved.
        ConnectionRef c = stub.connection(QStringLiteral("stored"), QStringLiteral("stored"));
        c->userNameController = QStringLiteral("edited");
        c->passwordController = QStringLiteral("pw");
        StateScope scope;
        QCOMPARE(awaitTask(API::getVersion(c, &scope)), (GetVersionResult{.success = true, .statusCode = 200, .error = std::nullopt}));
        // The engine's "darwin" is turned into "macos", while the record in the log keeps the
        // reply as it came.
        QCOMPARE(c->os(), QStringLiteral("macos"));
        QCOMPARE(c->rcloneVersion, QStringLiteral("v1.2.3"));
        // value(0) gives an empty request when none arrived, so the checks after it fail with a
        // message instead of reading past the end of the list.
        const StubRequest req = stub.requestsTo("core/version").value(0);
        QCOMPARE(req.body, QByteArray("{}"));
        QCOMPARE(req.headers.value("authorization"), "Basic " + QByteArray("edited:pw").toBase64());
        const auto& log = scope.read(apiCallLogProvider)->state();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].level, QStringLiteral("INFO"));
        QCOMPARE(log[0].operation, QStringLiteral("getVersion"));
        QCOMPARE(log[0].message, QStringLiteral(R"({"version":"v1.2.3","os":"darwin","arch":"arm64"})"));

        c->useAccount = false;
        // A reply without the two fields is still a success. Both values become empty and replace
        // those of the first probe, which differs from the "N/A" left by a failed one.
        stub.on("core/version", StubResponse{.body = R"({})"});
        QVERIFY(awaitTask(API::getVersion(c)).success);
        // Without an account the header value is "Basic" and a space with nothing after it; the
        // space at the end is not part of what the stub reads, because HTTP drops white space
        // around a value.
        QCOMPARE(stub.requestsTo("core/version").value(1).headers.value("authorization"), QByteArray("Basic"));
        QCOMPARE(c->os(), QString());
        QCOMPARE(c->rcloneVersion, QString());
    }

    // ---- the real engine ----------------------------------------------------------------------------------
    void realEngineProbe() {
        ConnectionRef c = engine.connection();
        QCOMPARE(awaitTask(API::getVersion(c)), (GetVersionResult{.success = true, .statusCode = 200, .error = std::nullopt}));
        // Ties this test to an engine that runs on Linux.
        QCOMPARE(c->os(), QStringLiteral("linux"));
        QVERIFY(c->rcloneVersion.startsWith(QLatin1Char('v')));

        ConnectionRef wrong = engine.connection();
        wrong->passwordController = QStringLiteral("wrong");
        const GetVersionResult r = awaitTask(API::getVersion(wrong));
        // Success here means that the engine answered. Callers have to look at the status code or
        // the error as well to know whether the password was accepted.
        QCOMPARE(r.success, true);
        QCOMPARE(r.statusCode, 401);
        QVERIFY(r.error && r.error->startsWith(QStringLiteral("Failed to getVersion. Response: ")));
        QCOMPARE(wrong->os(), QStringLiteral("N/A"));
        QCOMPARE(wrong->rcloneVersion, QStringLiteral("N/A"));
    }

    void realEngineJobFollowing() {
        engine.select();
        const QString src = engine.dataDir() + QStringLiteral("/follow-src");
        const QString dst = engine.dataDir() + QStringLiteral("/follow-dst");
        // The files hold 1000, 2000 and 3000 bytes, which gives the 3 transfers and 6000 bytes
        // expected below.
        for (int i = 0; i < 3; ++i)
            RcloneEngine::writeFile(src + QStringLiteral("/f%1.txt").arg(i), QByteArray(1000 * (i + 1), 'x'));
        const qint64 jobId =
            engine.startJob(QStringLiteral("sync/copy"), Json{{"srcFs", toStd(src)}, {"dstFs", toStd(dst)}});
        // Declared outside the lambda, so the status of the last poll is still there for the
        // checks. An unset "finished" counts as still running.
        JobStatus status;
        QVERIFY(waitUntil([&] {
            status = awaitTask(API::getJobStatus(jobId));
            return status.finished.value_or(false);
        }, kEngineWaitMs));
        QCOMPARE(status.id, jobId);
        QCOMPARE(status.success, std::optional<bool>(true));

        const StatsItem stats = awaitTask(API::coreStatsJob(jobId));
        QCOMPARE(stats.transfers, std::optional<qint64>(3));
        QCOMPARE(stats.bytes, std::optional<qint64>(6000));

        const QList<TransferredItem> items = awaitTask(API::fetchTransferredJob(jobId));
        QCOMPARE(items.size(), 3);
        // The items are summed because the order in which the engine finishes the files is not
        // fixed.
        qint64 total = 0;
        for (const auto& t : items) {
            QCOMPARE(t.group, std::optional<QString>(QStringLiteral("job/%1").arg(jobId)));
            total += t.bytes.value_or(0);
        }
        QCOMPARE(total, 6000);
        // Without a group the engine also lists transfers of other jobs, and it is shared by the
        // tests, so only a lower bound holds.
        QVERIFY(awaitTask(API::fetchTransferredJob(-1)).size() >= 3);

        StateScope scope;
        awaitTask(API::getTotalSize(src, &scope));
        QCOMPARE(scope.read(compareRetrievingProvider)->state(), 3);

        // A job the engine does not know ("job not found") has ended, but nothing tells how: never a success,
        // and it says so rather than giving the reply's status code.
        const JobStatus unknown = awaitTask(API::getJobStatus(999999));
        QCOMPARE(unknown.finished, std::optional<bool>(true));
        QCOMPARE(unknown.success, std::optional<bool>(false));
        QCOMPARE(unknown.source, JobStatus::Source::lost);
        QVERIFY(!unknown.error->contains(QStringLiteral("Status Code")));
    }

    void realEngineCancelsARunningJob() {
        engine.select();
        const QString src = engine.dataDir() + QStringLiteral("/cancel-src");
        RcloneEngine::writeFile(src + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'z'));
        // Throttled, the copy runs long enough to be stopped.
        QCOMPARE(engine.call(QStringLiteral("core/bwlimit"), Json{{"rate", "10K"}}).first, 200);
        const qint64 jobId =
            engine.startJob(QStringLiteral("sync/copy"), Json{{"srcFs", toStd(src)}, {"dstFs", toStd(src + "-dst")}});
        // Stopped once its file is on the way: a stop that lands before the transfer starts can leave the job
        // reported as a success on a loaded machine.
        const Json group{{"group", "job/" + std::to_string(jobId)}};
        QVERIFY(waitUntil([&] {
            const Json stats = engine.call(QStringLiteral("core/stats"), group).second;
            // The key is looked for before it is read, because operator[] on a const object must
            // not be given a key that is absent.
            return stats.is_object() && stats.contains("transferring") && !stats["transferring"].empty();
        }, kEngineWaitMs));
        QVERIFY(awaitTask(API::cancelJob(jobId)));
        JobStatus status;
        // A successful cancel says only that the engine took the request; the job ends a little
        // later, so its final status has to be waited for.
        QVERIFY(waitUntil([&] {
            status = awaitTask(API::getJobStatus(jobId));
            return status.finished.value_or(false);
        }, kEngineWaitMs));
        // Lifted before the checks, since a failed one returns at once and would leave the shared
        // engine throttled for the tests that follow.
        engine.call(QStringLiteral("core/bwlimit"), Json{{"rate", "off"}});
        QCOMPARE(status.success, std::optional<bool>(false));
        QVERIFY(!status.error.value_or(QString()).isEmpty());

        // The engine answers an unknown job with an error status, which makes cancelJob return
        // false and log the code, as in the status rows of the failures matrix.
        QVERIFY(!awaitTask(API::cancelJob(987654)));
        QVERIFY(linesAt(LogLevel::error).last().startsWith(QStringLiteral("Failed to cancel job. Status Code: ")));
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The moc include has to follow
// the class, which is defined in this .cpp.
QTEST_GUILESS_MAIN(TestApiJobs)
#include "test_api_jobs.moc"
