// File operations against the real engine over an alias of a temporary folder (copies, moves, folders,
// deletes of chosen files whose names look like patterns, duplicates, links), and against the stub for the
// request bodies and the ways a request can fail.
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "model/global.h"
#include "model/job_group_type.h"
#include "support/await_task.h"
#include "support/log_lines.h"
#include "support/notice_counter.h"
#include "support/file_tree.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Gives a null Json when the endpoint was not asked, so a later dump() yields "null" and the
// comparison fails readably instead of last() running on an empty list.
Json lastBody(const StubEngine& stub, const QByteArray& endpoint) {
    const auto requests = stub.requestsTo(endpoint);
    return requests.isEmpty() ? Json() : parseJson(requests.last().body);
}

// The job starters by name, all on the remote "data" (or the local root for the "/" rows).
const QStringList kJobStarters{"copyFileJob",        "moveFileJob",        "syncCopyJob",
                               "syncMoveJob",        "createDirectoryJob", "deleteEmptyDirectoryJob",
                               "deleteDirectoryJob", "deleteMultipleFilesJob"};

// Turns a row's name into one call on the tree that init() builds, so the same names serve the
// real engine and the stub. The scope receives the engine-call entries that calls() reads. An
// unknown name ends the process, as there is no task to return.
QCoro::Task<qint64> startJob(const QString& op, StateScope* scope) {
    if (op == "copyFileJob") return API::copyFileJob("data", "src/a.txt", "data", "dst/a.txt", false, JobGroupType::copy, scope);
    // The flag before the group type travels as "_async". With true the engine answers at once
    // with a job number, and the caller has to wait for that job before looking at the files.
    if (op == "copyFileJob async") return API::copyFileJob("data", "src/a.txt", "data", "dst/a.txt", true, JobGroupType::copy, scope);
    if (op == "moveFileJob") return API::moveFileJob("data", "src/a.txt", "data", "dst/moved.txt", JobGroupType::move, scope);
    if (op == "syncCopyJob") return API::syncCopyJob("data:src", "data:dst", JobGroupType::copy, scope);
    if (op == "syncMoveJob") return API::syncMoveJob("data:src/sub", "data:dst/sub", JobGroupType::move, scope);
    if (op == "createDirectoryJob") return API::createDirectoryJob("data", "dst/new", JobGroupType::newFolder, scope);
    if (op == "createDirectoryJob async")
        return API::createDirectoryJob("data", "dst/new", JobGroupType::newFolder, scope, {.async = true});
    if (op == "deleteEmptyDirectoryJob") return API::deleteEmptyDirectoryJob("data", "src/empty", scope);
    if (op == "deleteDirectoryJob") return API::deleteDirectoryJob("data", "src/sub", scope);
    // The chosen files are named from the root of the remote, not from the folder passed before
    // them: "src/a.txt", although the folder is "src".
    if (op == "deleteMultipleFilesJob") return API::deleteMultipleFilesJob("data", "src", {"src/a.txt"}, scope);
    qFatal("unknown operation %s", qPrintable(op));
}
}  // namespace

// One engine process and one remote serve all tests, while init() gives each test row a fresh
// scope, file tree and connection. Stub tests select their own StubEngine over the real one, and
// the next init() puts the real one back.
class TestFileOps : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Installed once by its address, so init() clears it by assigning a new value into the same
    // object. Replacing the object would leave the installed pointer behind.
    NoticeCounter presenter;
    // Holds the engine-call log of the current row. Tasks get a bare pointer to it, so it has to
    // outlive them; awaiting each task inside the test takes care of that.
    std::unique_ptr<StateScope> scope;
    QString root;  // the folder behind the remote "data"

    // A snapshot of the log with the newest entry first. Tests that make several calls rely on
    // this order when they look at first() or [0].
    QList<APICallLog> calls() { return scope->read(apiCallLogProvider)->state(); }

private slots:
    // The engine has to run before a folder can be added as a remote, and the returned path is
    // what init() empties and refills.
    void initTestCase() {
        engine.start();
        root = engine.addFolderRemote(QStringLiteral("data"));
        user_notice::install(&presenter);
    }
    // The presenter is a member of this object, so the global pointer to it is taken back before
    // the object goes away.
    void cleanupTestCase() { user_notice::install(nullptr); }
    void init() {
        // The reset drops the selected connection, so select() has to come after it; in the
        // opposite order every call would throw NoSelectedConnection.
        app_wiring::resetForTests();
        engine.select();
        scope = std::make_unique<StateScope>();
        Global::logger().clear();
        // Some tests shorten this limit to 300 ms and leave it so. Setting it here keeps that from
        // reaching the real engine's calls in the next row.
        API::setHeadTimeoutForTests(30s);
        presenter = NoticeCounter{};
        // Earlier rows change the files, so the tree is rebuilt from nothing: src/a.txt,
        // src/sub/b.txt, the empty src/empty and the empty dst. The "before" list in
        // jobsChangeTheFiles_data has to match it.
        QDir(root).removeRecursively();
        RcloneEngine::writeFile(root + "/src/a.txt", "a");
        RcloneEngine::writeFile(root + "/src/sub/b.txt", "b");
        // No file brings these two folders into being, so they are made by hand. The folder copy
        // and the removal of an empty folder depend on src/empty.
        QVERIFY(QDir().mkpath(root + "/src/empty"));
        QVERIFY(QDir().mkpath(root + "/dst"));
    }

    // ---- the real engine --------------------------------------------------------------------------------
    void jobsChangeTheFiles_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("synchronous");  // done when the call returns: job number 0
        QTest::addColumn<QString>("operation");  // of the engine-call entry
        QTest::addColumn<QStringList>("after");
        // Written as fileTree() lists things: paths below the root, with a closing "/" on folders.
        const QStringList before{"dst/", "src/", "src/a.txt", "src/empty/", "src/sub/", "src/sub/b.txt"};
        // Works out the expected tree from the one before. Adding "dst/moved.txt" and removing
        // "src/a.txt" gives dst/, dst/moved.txt, src/, src/empty/, src/sub/, src/sub/b.txt. The
        // sort is needed because additions are appended at the end, while the comparison goes by
        // position.
        const auto with = [&](QStringList added, const QStringList& removed = {}) {
            for (const QString& r : removed) added.removeAll(r);
            QStringList out = before + added;
            for (const QString& r : removed) out.removeAll(r);
            out.sort();
            return out;
        };
        QTest::newRow("file copy, synchronous") << "copyFileJob" << true << "Copy" << with({"dst/a.txt"});
        QTest::newRow("file copy, asynchronous") << "copyFileJob async" << false << "Copy" << with({"dst/a.txt"});
        QTest::newRow("file move") << "moveFileJob" << false << "Move" << with({"dst/moved.txt"}, {"src/a.txt"});
        QTest::newRow("folder copy keeps empty folders")
            << "syncCopyJob" << false << "Copy"
            << with({"dst/a.txt", "dst/empty/", "dst/sub/", "dst/sub/b.txt"});
        // The source folder src/sub disappears together with its file, but its parent src stays.
        QTest::newRow("folder move removes the emptied source folders")
            << "syncMoveJob" << false << "Move" << with({"dst/sub/", "dst/sub/b.txt"}, {"src/sub/", "src/sub/b.txt"});
        QTest::newRow("new folder") << "createDirectoryJob" << true << "New Folder" << with({"dst/new/"});
        QTest::newRow("new folder, asynchronous") << "createDirectoryJob async" << false << "New Folder" << with({"dst/new/"});
        QTest::newRow("remove an empty folder") << "deleteEmptyDirectoryJob" << true << "Delete" << with({}, {"src/empty/"});
        QTest::newRow("delete a folder with its contents")
            << "deleteDirectoryJob" << false << "Delete" << with({}, {"src/sub/", "src/sub/b.txt"});
        QTest::newRow("delete a chosen file") << "deleteMultipleFilesJob" << false << "Delete" << with({}, {"src/a.txt"});
    }
    void jobsChangeTheFiles() {
        QFETCH(QString, op);
        QFETCH(bool, synchronous);
        QFETCH(QString, operation);
        QFETCH(QStringList, after);
        const qint64 jobId = awaitTask(startJob(op, scope.get()));
        if (synchronous) {
            // A synchronous reply carries no job number, and the starter reports that as 0. This
            // keeps it apart from -1, which stands for a failure.
            QCOMPARE(jobId, qint64(0));
        } else {
            // The call returned when the job was started, not when it was done. Without the wait
            // the tree could be read before the files have changed.
            QVERIFY(jobId > 0);
            QVERIFY(engine.waitForJob(jobId));
        }
        QCOMPARE(fileTree(root), after);
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls()[0].level, QString("INFO"));
        QCOMPARE(calls()[0].operation, operation);
        QCOMPARE(calls()[0].status, OperationStatus::success);
        // The entry keeps the engine's reply as text: "{}" for a finished call, or {"jobid":3}
        // when the job number is 3.
        QCOMPARE(calls()[0].message, synchronous ? QString("{}") : QStringLiteral("{\"jobid\":%1}").arg(jobId));
        QCOMPARE(presenter.networkErrors, 0);
    }

    // The local root "/" with absolute paths: the engine gets "/" and the path without its leading "/".
    void localRootPaths() {
        const qint64 jobId = awaitTask(API::copyFileJob("/", root + "/src/a.txt", "/", root + "/dst/c.txt", false,
                                                        JobGroupType::upload, scope.get()));
        QCOMPARE(jobId, qint64(0));
        QVERIFY(QFile::exists(root + "/dst/c.txt"));
        // The name of the operation follows the job group type: the same copyFileJob is logged as
        // "Copy" under JobGroupType::copy. It is read before the next call, whose entry would take
        // position 0.
        QCOMPARE(calls()[0].operation, QString("Upload"));
        QCOMPARE(awaitTask(API::createDirectoryJob("/", root + "/dst/d", JobGroupType::newFolder, scope.get())), qint64(0));
        QVERIFY(QFileInfo(root + "/dst/d").isDir());
    }

    // Chosen files whose names hold the characters of the engine's patterns are deleted alone: a name is
    // never read as a pattern, and a rule for a file of one folder never reaches a file of the same name
    // further down or in another folder.
    void deletesExactlyTheChosenFiles_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("chosen");    // names within `folder`
        QTest::addColumn<QStringList>("survivors");  // names within `folder` that stay
        // Each lookalike is what a chosen name would hit if misread: "x*.txt" would take xa.txt,
        // "photo[1].jpg" photo1.jpg, "a{b,c}.txt" both ab.txt and ac.txt, "q?.txt" qz.txt. The
        // last pair catches a backslash taken for a folder separator.
        const QStringList patterned{"x*.txt", "photo[1].jpg", "a{b,c}.txt", "q?.txt", "back\\slash.txt"};
        const QStringList lookalikes{"xa.txt", "photo1.jpg", "ab.txt", "ac.txt", "qz.txt", "back/slash.txt"};
        QTest::newRow("in the root") << "" << patterned << lookalikes;
        QTest::newRow("in a folder") << "pics" << patterned << lookalikes;
        // With one file chosen, the other four patterned names join the survivors, so a rule that
        // reaches too far shows up on them as well.
        QTest::newRow("two levels down, one of them") << "a/b" << QStringList{"x*.txt"}
                                                      << (QStringList(patterned.mid(1)) + lookalikes);
    }
    void deletesExactlyTheChosenFiles() {
        QFETCH(QString, folder);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, survivors);
        // Clears the tree from init(), so that the listing below holds nothing but the files
        // written here.
        QDir(root).removeRecursively();
        const QString base = folder.isEmpty() ? root : root + "/" + folder;
        const QString prefix = folder.isEmpty() ? QString() : folder + "/";
        for (const QString& name : QStringList{"x*.txt", "photo[1].jpg", "a{b,c}.txt", "q?.txt", "back\\slash.txt",
                                               "xa.txt", "photo1.jpg", "ab.txt", "ac.txt", "qz.txt", "back/slash.txt"})
            RcloneEngine::writeFile(base + "/" + name, "f");
        // The same names one level further down and in a neighbour folder must stay.
        RcloneEngine::writeFile(base + "/deeper/x*.txt", "f");
        // For the folder "pics" this is other/pics/photo[1].jpg. A rule that is not tied to the
        // root of the remote would match its last two parts and delete it.
        RcloneEngine::writeFile(root + "/other/" + prefix + "photo[1].jpg", "f");

        // The starter wants paths from the root of the remote, so "x*.txt" in "pics" is passed as
        // "pics/x*.txt".
        QStringList paths;
        for (const QString& name : chosen) paths << prefix + name;
        const qint64 jobId = awaitTask(API::deleteMultipleFilesJob("data", folder, paths, scope.get()));
        QVERIFY(jobId > 0);
        QVERIFY(engine.waitForJob(jobId));

        QStringList expected;
        for (const QString& name : survivors) expected << prefix + name;
        expected << prefix + "deeper/x*.txt" << "other/" + prefix + "photo[1].jpg";
        QStringList files;
        // Folders are left out of the comparison, so what the job does with a folder it empties is
        // not checked here.
        for (const QString& entry : fileTree(root))
            if (!entry.endsWith('/')) files << entry;
        // The expected names were gathered group by group, whereas fileTree() returns them in
        // sorted order.
        expected.sort();
        QCOMPARE(files, expected);
    }

    // No backend of this engine can hold two files of one name (local and memory refuse them), so the real
    // engine shows the run and its JSON log on a local folder, which it leaves as it was.
    void dedupeRunsTheEnginesCommand() {
        const QString log = awaitTask(API::dedupeWithCoreCommand(root + "/src"));
        QVERIFY2(log.contains("\"level\":\"info\"") && log.contains("rename"), qPrintable(log));
        QCOMPARE(fileTree(root + "/src"), (QStringList{"a.txt", "empty/", "sub/", "sub/b.txt"}));
        // The dedupe command does not go through the engine-call log, unlike the job starters.
        QVERIFY(calls().isEmpty());
    }

    // The local backend has no public links: the engine refuses, the caller gets the empty text and the log
    // says which remote failed.
    void publicLinkOnABackendWithoutLinks() {
        const std::optional<QString> link = awaitTask(API::getPublicLink("data", "src/a.txt"));
        // The result has three states: a link, an engaged optional with empty text for a failure,
        // and an empty optional for a good reply that holds no link. Hence the explicit QString()
        // inside.
        QCOMPARE(link, std::optional<QString>(QString()));
        QCOMPARE(linesAt(LogLevel::error).size(), 1);
        QVERIFY2(linesAt(LogLevel::error)[0].startsWith("Failed to fetch public link for data. Status Code: "),
                 qPrintable(linesAt(LogLevel::error)[0]));
    }

    // ---- the stub ---------------------------------------------------------------------------------------
    void requestBodies_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<QString>("body");
        QTest::newRow("file copy") << "copyFileJob" << QByteArray("operations/copyfile")
                                   << "{\"srcFs\":\"data:\",\"srcRemote\":\"src/a.txt\",\"dstFs\":\"data:\",\"dstRemote\":\"dst/a.txt\",\"_async\":false}";
        QTest::newRow("file move") << "moveFileJob" << QByteArray("operations/movefile")
                                   << "{\"srcFs\":\"data:\",\"srcRemote\":\"src/a.txt\",\"dstFs\":\"data:\",\"dstRemote\":\"dst/moved.txt\",\"_async\":true}";
        QTest::newRow("folder copy") << "syncCopyJob" << QByteArray("sync/copy")
                                     << "{\"srcFs\":\"data:src\",\"dstFs\":\"data:dst\",\"createEmptySrcDirs\":true,\"_async\":true}";
        QTest::newRow("folder move")
            << "syncMoveJob" << QByteArray("sync/move")
            << "{\"srcFs\":\"data:src/sub\",\"dstFs\":\"data:dst/sub\",\"createEmptySrcDirs\":true,\"deleteEmptySrcDirs\":true,\"_async\":true}";
        QTest::newRow("new folder") << "createDirectoryJob" << QByteArray("operations/mkdir")
                                    << "{\"fs\":\"data:\",\"remote\":\"dst/new\",\"_async\":false}";
        QTest::newRow("empty folder") << "deleteEmptyDirectoryJob" << QByteArray("operations/rmdir")
                                      << "{\"fs\":\"data:\",\"remote\":\"src/empty\",\"_async\":false}";
        QTest::newRow("purge") << "deleteDirectoryJob" << QByteArray("operations/purge")
                               << "{\"fs\":\"data:\",\"remote\":\"src/sub\",\"_async\":true}";
        // The request starts at the root of the remote, so the rule carries the whole path, and
        // the depth must reach it: one level for the root and one for src make 2.
        QTest::newRow("chosen files")
            << "deleteMultipleFilesJob" << QByteArray("operations/delete")
            << "{\"fs\":\"data:\",\"remote\":\"\",\"_config\":{\"MaxDepth\":2},\"_async\":true,\"_filter\":{\"IncludeRule\":[\"/src/a.txt\"]}}";
    }
    void requestBodies() {
        QFETCH(QString, op);
        QFETCH(QByteArray, endpoint);
        QFETCH(QString, body);
        StubEngine stub;
        stub.select();
        stub.on(endpoint, StubResponse{.body = "{\"jobid\":42}"});
        // The stub gives a job number even for requests sent with "_async" false. The starters
        // return what the reply holds, so 42 comes back for these too.
        QCOMPARE(awaitTask(startJob(op, scope.get())), qint64(42));
        // Compared as text, which fixes the order of the keys along with their values.
        QCOMPARE(fromStd(lastBody(stub, endpoint).dump()), body);
        QCOMPARE(calls()[0].message, QString("{\"jobid\":42}"));
    }

    void deleteDepthAndRules_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("rules");
        // A leading "/" ties a rule to the root. It is added to "a.txt" but not doubled on
        // "/b.txt".
        QTest::newRow("root") << "" << QStringList{"a.txt", "/b.txt"} << 1 << QStringList{"/a.txt", "/b.txt"};
        QTest::newRow("one folder") << "a" << QStringList{"a/x*.txt"} << 2 << QStringList{"/a/x\\*.txt"};
        // Brackets, braces and the question mark each get one backslash, while the dot needs none.
        // The rule as sent reads /a/b/\[1\]\{2\}\?.txt; the rest of the doubling belongs to the
        // C++ literal.
        QTest::newRow("two folders") << "a/b" << QStringList{"a/b/[1]{2}?.txt"} << 3
                                     << QStringList{"/a/b/\\[1\\]\\{2\\}\\?.txt"};
        // The depth is 1 for the root and grows with each separator: "a" gives 2, "a/b" gives 3,
        // and the closing slash counts once more, giving 4.
        QTest::newRow("trailing slash") << "a/b/" << QStringList{"a/b/c"} << 4 << QStringList{"/a/b/c"};
        // A backslash counts as a separator for the depth, hence 3, but in the rule it is escaped
        // as part of the name.
        QTest::newRow("backslash separators") << "a\\b" << QStringList{"a\\b\\c"} << 3 << QStringList{"/a\\\\b\\\\c"};
    }
    void deleteDepthAndRules() {
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        QFETCH(int, depth);
        QFETCH(QStringList, rules);
        StubEngine stub;
        stub.select();
        stub.on("operations/delete", StubResponse{.body = "{\"jobid\":1}"});
        QCOMPARE(awaitTask(API::deleteMultipleFilesJob("r", folder, files, scope.get())), qint64(1));
        const Json body = lastBody(stub, "operations/delete");
        QCOMPARE(body["_config"]["MaxDepth"].get<int>(), depth);
        QStringList sent;
        for (const Json& rule : body["_filter"]["IncludeRule"]) sent << fromStd(rule.get<std::string>());
        QCOMPARE(sent, rules);
    }

    void jobStarterFailures_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("refusedLine");
        // Both lists run parallel to kJobStarters and are read by its index. A new starter needs
        // an entry at the same place in each, or the loop reads past their end.
        const QStringList operations{"Copy", "Move", "Copy", "Move", "New Folder", "Delete", "Delete", "Delete"};
        const QStringList refused{"Failed to copy file",       "Failed to move file",       "Failed to sync/copy",
                                  "Failed to sync/move",       "Failed to create directory", "Failed to delete directory",
                                  "Failed to delete directory", "Failed to delete files"};
        for (qsizetype i = 0; i < kJobStarters.size(); ++i)
            QTest::newRow(qPrintable(kJobStarters[i])) << kJobStarters[i] << operations[i] << refused[i];
    }
    void jobStarterFailures() {
        QFETCH(QString, op);
        QFETCH(QString, operation);
        QFETCH(QString, refusedLine);
        StubEngine stub;
        stub.select();
        const QByteArray endpoints[] = {"operations/copyfile", "operations/movefile", "sync/copy", "sync/move",
                                        "operations/mkdir",    "operations/rmdir",    "operations/purge",
                                        "operations/delete"};
        // Answering on all endpoints spares a table from starter to endpoint. A later on() for the
        // same endpoint replaces the earlier response, which the loop over the cases relies on.
        const auto answerAll = [&](const StubResponse& r) {
            for (const QByteArray& e : endpoints) stub.on(e, r);
        };
        struct Case {
            StubResponse response;
            OperationStatus status;
        };
        // An error status from the engine counts as "failed". A good status with an unusable body
        // counts as "exception": no JSON, an array instead of an object, or a job number given as
        // text or as a fraction. Neither "7" nor 7.5 is converted.
        const QList<Case> cases{{{.status = 500, .body = "{\"error\":\"boom\"}"}, OperationStatus::failed},
                                {{.status = 500, .body = "{}"}, OperationStatus::failed},
                                {{.body = "not json"}, OperationStatus::exception},
                                {{.body = "[1]"}, OperationStatus::exception},
                                {{.body = "{\"jobid\":\"7\"}"}, OperationStatus::exception},
                                {{.body = "{\"jobid\":7.5}"}, OperationStatus::exception}};
        for (const Case& c : cases) {
            answerAll(c.response);
            // The text log is cleared for each case so that exactly one line can be expected. The
            // call log and the presenter are not, so their counts add up to six by the end of the
            // loop.
            Global::logger().clear();
            QCOMPARE(awaitTask(startJob(op, scope.get())), qint64(-1));
            const APICallLog entry = calls().first();
            QCOMPARE(entry.level, QString("ERROR"));
            QCOMPARE(entry.operation, operation);
            QCOMPARE(entry.status, c.status);
            QCOMPARE(linesAt(LogLevel::error).size(), 1);
            if (c.status == OperationStatus::failed) {
                // The engine's reason, where it gives one, beside the status.
                const bool reason = c.response.body.contains("boom");
                // The two logs order the parts differently. The entry says "boom (Status Code:
                // 500)", the text log "Failed to copy file. Status Code: 500: boom".
                QCOMPARE(entry.message, QString(reason ? "boom (Status Code: 500)" : "Status Code: 500"));
                QCOMPARE(linesAt(LogLevel::error)[0], refusedLine + ". Status Code: 500" + (reason ? ": boom" : ""));
            } else {
                QVERIFY(!entry.message.isEmpty());
                // The line opens with the starter's own name, so the strings in kJobStarters have
                // to equal the names of the API functions.
                QCOMPARE(linesAt(LogLevel::error)[0], op + " - Error: " + entry.message);
            }
        }
        QCOMPARE(presenter.networkErrors, int(cases.size()));

        // Headers that never come: a time-out, caught.
        API::setHeadTimeoutForTests(300ms);
        answerAll({.neverAnswer = true});
        QCOMPARE(awaitTask(startJob(op, scope.get())), qint64(-1));
        QCOMPARE(calls().first().status, OperationStatus::exception);
        QCOMPARE(presenter.networkErrors, int(cases.size()) + 1);
        // Six bad replies and the time-out make seven entries, one for each failed start.
        QCOMPARE(calls().size(), cases.size() + 1);
    }

    void noSelectedConnectionReachesTheCaller() {
        app_wiring::resetForTests();
        // Without a connection the starters throw instead of returning -1. The call and the wait
        // both sit inside the macro, so it does not matter which of the two throws.
        for (const QString& op : kJobStarters) QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(startJob(op, scope.get())));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::getPublicLink("r", "p")));
        QVERIFY_THROWS_EXCEPTION(NoSelectedConnection, awaitTask(API::dedupeWithCoreCommand("r:")));
        QVERIFY(calls().isEmpty());
    }

    // Only the file copy watches for exhausted file handles; the others report the failure as usual.
    void tooManyOpenFiles_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("dedicatedDialog");
        QTest::newRow("file copy") << "copyFileJob" << true;
        QTest::newRow("file move") << "moveFileJob" << false;
    }
    void tooManyOpenFiles() {
        QFETCH(QString, op);
        QFETCH(bool, dedicatedDialog);
        // An address that cannot be parsed fails inside the caught part with this text.
        auto c = std::make_shared<ConnectionInfo>();
        c->remoteAddress = QStringLiteral("Too many open files");
        // This takes the place of the engine selected in init(), so no request is sent to it.
        ConnectionController::instance().setSelectedForTests(c);
        QCOMPARE(awaitTask(startJob(op, scope.get())), qint64(-1));
        // The dedicated dialog stands in for the usual report: with it there is neither a network
        // notice nor an engine-call entry, and just the error line remains.
        QCOMPARE(presenter.tooManyOpenFiles, dedicatedDialog ? 1 : 0);
        QCOMPARE(calls().size(), dedicatedDialog ? 0 : 1);
        QCOMPARE(presenter.networkErrors, dedicatedDialog ? 0 : 1);
        if (dedicatedDialog) QCOMPARE(linesAt(LogLevel::error), QStringList{"copyFileJob - Error: Too many open files"});
    }

    void publicLinkReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("a link") << 200 << QByteArray("{\"url\":\"https://example.invalid/s/abc\"}")
                                << std::optional<QString>("https://example.invalid/s/abc") << "";
        // A reply without "url" is logged as an error too, yet the caller can tell it from a
        // failure by the empty optional.
        QTest::newRow("no link") << 200 << QByteArray("{}") << std::optional<QString>()
                                 << "No public link found in the response for r";
        QTest::newRow("refused") << 500 << QByteArray("{\"error\":\"x\"}") << std::optional<QString>(QString())
                                 << "Failed to fetch public link for r. Status Code: 500";
        // The closing "…" marks a line of which only the beginning is compared, because the rest
        // is the decoder's own wording.
        QTest::newRow("not json") << 200 << QByteArray("<html>") << std::optional<QString>(QString())
                                  << "getPublicLink - Error: …";
        QTest::newRow("link not a text") << 200 << QByteArray("{\"url\":5}") << std::optional<QString>(QString())
                                         << "getPublicLink - Error: …";
    }
    void publicLinkReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, logLine);
        StubEngine stub;
        stub.select();
        stub.on("operations/publiclink", StubResponse{.status = status, .body = reply});
        QCOMPARE(awaitTask(API::getPublicLink("r", "dir/f.txt")), link);
        QCOMPARE(fromStd(lastBody(stub, "operations/publiclink").dump()), QString("{\"fs\":\"r:\",\"remote\":\"dir/f.txt\"}"));
        if (logLine.isEmpty()) {
            QVERIFY(linesAt(LogLevel::error).isEmpty());
        } else if (logLine.endsWith("…")) {
            QCOMPARE(linesAt(LogLevel::error).size(), 1);
            // Takes off the "…", which is a single QChar, and compares what stands before it.
            QVERIFY(linesAt(LogLevel::error)[0].startsWith(logLine.chopped(1)));
        } else {
            QCOMPARE(linesAt(LogLevel::error), QStringList{logLine});
        }
        QVERIFY(calls().isEmpty());
    }

    // The renaming runs as an engine job: the command starts with "_async", its output comes from the job's
    // status, and a refusal, a command job the engine lost and an engine that does not answer each give the
    // empty text and an error line, with nothing in the engine-call log.
    void dedupeRequestAndFailures() {
        StubEngine stub;
        stub.select();
        API::setCommandPollIntervalForTests(20ms);
        // init() does not restore the poll interval, and a failing QCOMPARE leaves the function
        // early, so a guard puts it back.
        const auto pollBack = qScopeGuard([] { API::setCommandPollIntervalForTests(250ms); });
        stub.on("core/command", StubResponse{.body = R"({"jobid":5})"});
        // The shape of a finished job's status. The command's text lies in output.result, and that
        // string alone is what the caller gets.
        const Json finished{{"id", 5}, {"finished", true}, {"success", true}, {"error", ""},
                            {"output", {{"error", false}, {"result", "{\"level\":\"info\"}\n"}}}};
        stub.on("job/status", StubResponse{.body = QByteArray::fromStdString(finished.dump())});
        QCOMPARE(awaitTask(API::dedupeWithCoreCommand("r:dir", "/etc/tw/rclone.conf")), QString("{\"level\":\"info\"}\n"));
        QCOMPARE(fromStd(lastBody(stub, "core/command").dump()),
                 QString("{\"command\":\"dedupe\",\"arg\":[\"r:dir\",\"--dedupe-mode=rename\",\"--use-json-log=true\","
                         "\"--log-level=DEBUG\",\"--config=/etc/tw/rclone.conf\"],\"_async\":true,\"returnType\":\"COMBINED_OUTPUT\"}"));
        // The number 5 from the reply to core/command is the one asked about in job/status.
        QVERIFY(lastBody(stub, "job/status") == Json({{"jobid", 5}}));
        QVERIFY(linesAt(LogLevel::error).isEmpty());

        // The steps from here on share one log that is not cleared, so the later checks count or
        // pick lines with this one still in it.
        stub.on("core/command", StubResponse{.status = 500, .body = "{}"});
        QCOMPARE(awaitTask(API::dedupeWithCoreCommand("r:dir")), QString());
        QCOMPARE(linesAt(LogLevel::error), QStringList{"Failed to run dedupe. Status Code: 500"});

        stub.on("core/command", StubResponse{.body = R"({"jobid":6})"});
        stub.on("job/status", StubResponse{.status = 500, .body = R"({"error":"job not found"})"});
        QCOMPARE(awaitTask(API::dedupeWithCoreCommand("r:dir")), QString());
        // A job the engine no longer knows ended in a way nobody can tell: no failure of the request.
        QCOMPARE(linesAt(LogLevel::error), QStringList{"Failed to run dedupe. Status Code: 500"});
        QVERIFY2(!linesAt(LogLevel::warning).isEmpty() && linesAt(LogLevel::warning).last().contains("how is not known"),
                 qPrintable(linesAt(LogLevel::warning).join(" | ")));

        API::setHeadTimeoutForTests(300ms);
        stub.on("core/command", StubResponse{.neverAnswer = true});
        QCOMPARE(awaitTask(API::dedupeWithCoreCommand("r:dir")), QString());
        // Takes the last line, as the refusal further up has already left one. The line names
        // runCoreCommandJob, the function in which the time-out was caught.
        QVERIFY(linesAt(LogLevel::error).last().startsWith("runCoreCommandJob - Error: "));
        QVERIFY(calls().isEmpty());
    }

    // A renaming that takes longer than any one request may last (the engine lists a folder whose server
    // answers only after the reply limits have passed) runs to its end and gives the engine's log. Each of
    // its own requests has two seconds, far more than a loaded machine needs for one.
    void dedupeOutlastsTheReplyLimits() {
        StubEngine storage;  // the folder's web server, which the engine's http backend lists
        // The headers come after 3 seconds while every limit below is 2 seconds. A single request
        // held open until the command ends would be cut off; short status requests every 100 ms
        // are not.
        storage.on("", StubResponse{.body = "<html><body></body></html>", .contentType = "text/html", .headDelayMs = 3000});
        API::setHeadTimeoutForTests(2s);
        API::setStallTimeoutForTests(2s);
        API::setTotalTimeoutsForTests(2s, 2s);
        API::setCommandPollIntervalForTests(100ms);
        // Of these four settings init() restores just the head time-out, so the guard brings all
        // of them back, even after a failed check.
        const auto limitsBack = qScopeGuard([] {
            API::setHeadTimeoutForTests(30s);
            API::setStallTimeoutForTests(30s);
            API::setTotalTimeoutsForTests(5min, 30min);
            API::setCommandPollIntervalForTests(250ms);
        });
        // An rclone connection string: it names a backend with its options on the spot, without a
        // configured remote. The quotes keep the colons of the address from ending the remote's
        // name.
        const QString fs = QStringLiteral(":http,url='%1/':").arg(storage.url());
        const QString log = awaitTask(API::dedupeWithCoreCommand(fs));
        QVERIFY2(log.contains("Looking for duplicate names using rename mode"), qPrintable(log));
        // Shows that the engine did list the slow server, so the run really waited out the delay.
        QVERIFY(!storage.requestsTo("").isEmpty());
        QVERIFY2(linesAt(LogLevel::error).isEmpty(), qPrintable(linesAt(LogLevel::error).join('\n')));
    }
};

// Runs on a QCoreApplication, which provides the event loop that the tasks need without requiring
// a display.
QTEST_GUILESS_MAIN(TestFileOps)
#include "test_file_ops.moc"
