// Remote, mount and option requests: against the real engine with local, memory and alias remotes, and
// against the stub for the ways a request can fail.
#include <QDir>
#include <QFile>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "model/global.h"
#include "model/mount_options.h"
#include "support/await_task.h"
#include "support/log_lines.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/windows_drive.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// A failed QCOMPARE returns only from the function it stands in, so a refused remote leaves this
// helper while initTestCase goes on to the next one. The failure is still recorded against
// initTestCase, and Qt Test then runs none of the test functions.
void createRemote(const RcloneEngine& engine, const QString& name, const QString& type, const Json& parameters) {
    const auto [status, reply] = engine.call(QStringLiteral("config/create"),
                                             Json{{"name", toStd(name)}, {"type", toStd(type)}, {"parameters", parameters}});
    QCOMPARE(status, 200);
}
}  // namespace

// One real engine is shared by the whole class and started once, while each stub test builds its
// own StubEngine on the stack. API calls are static and go to whichever engine was selected last,
// so a test calls select() on its engine before its first request; the auth server test is the
// exception. The remotes made at the start are only read by the tests, which keeps them
// independent of one another.
class TestApiRemotes : public QObject {
    Q_OBJECT
    RcloneEngine engine;

private slots:
    // Runs once, before the first test. The creation order matters, because
    // listsRemotesAndTheirDetails expects the names back in just this order. The alias remote
    // points at the engine's data folder, so its "remote" value can be checked against a known
    // path.
    void initTestCase() {
        engine.start();
        createRemote(engine, QStringLiteral("mem"), QStringLiteral("memory"), Json::object());
        createRemote(engine, QStringLiteral("disk"), QStringLiteral("local"), Json::object());
        createRemote(engine, QStringLiteral("docs"), QStringLiteral("alias"), Json{{"remote", toStd(engine.dataDir())}});
    }
    // Qt Test calls this before each test function and again before each data row. Emptying the
    // logger lets tests compare whole lists of lines or fixed positions, and setting 30 s again
    // undoes the short head time-outs that some tests choose.
    void init() {
        app_wiring::resetForTests();
        Global::logger().clear();
        API::setHeadTimeoutForTests(30s);
    }

    void listsRemotesAndTheirDetails() {
        engine.select();
        QCOMPARE(awaitTask(API::fetchRemoteItems()), (QStringList{"mem", "disk", "docs"}));
        const Json details = awaitTask(API::fetchRemoteDetails(QStringLiteral("docs")));
        QCOMPARE(details.value("type", ""), std::string("alias"));
        QCOMPARE(details.value("remote", ""), toStd(engine.dataDir()));
        // The position is checked as well as the value: "remoteName" must be the last key. Sorted
        // keys would put "type" last, so this also fails if the object stops keeping insertion
        // order.
        QCOMPARE(std::prev(details.end()).key(), std::string("remoteName"));
        QCOMPARE(details.value("remoteName", ""), std::string("docs"));
    }

    void capabilitiesAndUsage() {
        engine.select();
        const std::optional<RemoteFsInfo> info = awaitTask(API::getFsInfo(QStringLiteral("mem")));
        QVERIFY(info && info->hashes);
        QVERIFY(info->hashes->contains(QStringLiteral("md5")));
        // The fallback is true, so a missing "PublicLink" entry fails the check just as a true one
        // would; only an entry that is present and false passes.
        QCOMPARE(info->features->value(QStringLiteral("PublicLink"), true), false);

        const RemoteAbout local = awaitTask(API::fetchRemoteAbout(QStringLiteral("disk")));
        // A missing value reads as -1, so these two bounds also prove that the engine really
        // reported usage. Used space may rightly be 0.
        QVERIFY(local.free > 0);
        QVERIFY(local.used >= 0);
        // The memory remote has no usage: the engine refuses, and the values read as missing.
        const RemoteAbout memory = awaitTask(API::fetchRemoteAbout(QStringLiteral("mem")));
        QCOMPARE(memory.free, -1);
        QCOMPARE(memory.used, -1);
        QCOMPARE(memory.other, -1);
        // This engine has no "core/du".
        QVERIFY(!awaitTask(API::getDiskUsage(engine.dataDir())));
        // The unknown call comes back as status 404, which gives the caller an empty result and
        // leaves its trace only in the error log.
        QVERIFY(linesAt(LogLevel::error).contains(QStringLiteral("Failed to fetch stats. Status Code: 404")));
    }

    void mountOptionsOfTheRealEngineDecode() {
        engine.select();
        const Json joined = awaitTask(API::fetchMountOptions());
        QVERIFY(joined.contains("mount") && joined.contains("vfs") && joined.contains("main"));
        const MountOptions options = MountOptions::fromJson(joined);
        QVERIFY(options.mountTypes.contains(QStringLiteral("mount")));
        QCOMPARE(options.vfs.cacheMode, QStringLiteral("off"));  // the engine sends 0
        // The text form must start out showing the same decimal number as the decoded permissions,
        // so that both describe one value.
        QCOMPARE(options.vfs.dirPermsText->text(), QString::number(options.vfs.dirPerms));
    }

    // FUSE works here (fuse3, run as root): mount a local folder, read a file through it, unmount it.
    void mountsAndUnmountsForReal() {
        // A machine without FUSE fails this test instead of skipping it, so a missing set-up can't
        // pass unnoticed.
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) QFAIL("FUSE is not installed (scripts/install-deps installs fuse3)");
        engine.select();
        // The mount and unmount calls write their records into this scope, and the end of the test
        // reads them back from it.
        StateScope scope;
        QDir data(engine.dataDir());
        QVERIFY(data.mkpath(QStringLiteral("src")) && data.mkpath(QStringLiteral("mnt")));
        QFile f(data.filePath(QStringLiteral("src/hello.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        // QFile buffers its writes; closing puts the five bytes on disk before the engine serves
        // the folder.
        f.close();
        const QString mountPoint = data.filePath(QStringLiteral("mnt"));
        QVERIFY(awaitTask(API::mount(data.filePath(QStringLiteral("src")), mountPoint, QStringLiteral("mount"),
                                     Json::object(), Json{{"ReadOnly", true}}, &scope)));
        const QList<MountPoint> mounts = awaitTask(API::fetchMountList());
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(mounts[0].fs, data.filePath(QStringLiteral("src")));
        QCOMPARE(mounts[0].mountPoint, mountPoint);
        QFile through(mountPoint + QStringLiteral("/hello.txt"));
        QVERIFY(through.open(QIODevice::ReadOnly));
        QCOMPARE(through.readAll(), QByteArray("hello"));
        // An open file keeps a mount busy, so the handle has to be closed before the unmount can
        // succeed.
        through.close();
        QVERIFY(awaitTask(API::unmount(mountPoint, &scope)));
        QVERIFY(awaitTask(API::fetchMountList()).isEmpty());
        // The file itself still exists under src. It's gone from here because the path is the
        // plain, empty mnt folder again.
        QVERIFY(!QFile::exists(mountPoint + QStringLiteral("/hello.txt")));
        // Unmounting again is refused by the engine: recorded with the status number alone.
        QVERIFY(!awaitTask(API::unmount(mountPoint, &scope)));
        // Newest first: index 2 is the mount, index 1 the unmount that worked and index 0 the
        // refused one. The two fetchMountList calls add no records, hence exactly three.
        const QList<APICallLog> log = scope.read(apiCallLogProvider)->state();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[2].operation, QStringLiteral("Mount"));
        QCOMPARE(log[2].level, QStringLiteral("INFO"));
        QCOMPARE(log[2].message, QString());
        QCOMPARE(log[1].operation, QStringLiteral("Unmount"));
        QCOMPARE(log[0].status, OperationStatus::failed);
        QCOMPARE(log[0].message, QStringLiteral("500"));
    }

    // The "infoLine" column says whether the "No remotes found" line is expected. An empty list is
    // a valid answer and stays silent, while a missing or null "remotes" is noted. A refused
    // request also gives no names, but without that line. The names "b", "a" are out of
    // alphabetical order to show that the engine's order is kept.
    void remoteNameList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("infoLine");
        QTest::newRow("empty list") << QByteArray(R"({"remotes":[]})") << 200 << QStringList{} << false;
        QTest::newRow("no remotes key") << QByteArray("{}") << 200 << QStringList{} << true;
        QTest::newRow("null remotes") << QByteArray(R"({"remotes":null})") << 200 << QStringList{} << true;
        QTest::newRow("names") << QByteArray(R"({"remotes":["b","a"]})") << 200 << QStringList{"b", "a"} << false;
        QTest::newRow("refused") << QByteArray("{}") << 500 << QStringList{} << false;
    }
    void remoteNameList() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, names);
        QFETCH(bool, infoLine);
        StubEngine stub;
        stub.select();
        stub.on("config/listremotes", StubResponse{.status = status, .body = body});
        QCOMPARE(awaitTask(API::fetchRemoteItems()), names);
        // Comparing with the flag tests both directions: the line must be there in the rows marked
        // true and absent in the others.
        QCOMPARE(linesAt(LogLevel::info).contains(QStringLiteral("fetchRemoteItems - No remotes found")), infoLine);
        // No body and no content type: only the credential.
        const StubRequest sent = stub.requestsTo("config/listremotes").value(0);
        QVERIFY(sent.body.isEmpty());
        QVERIFY(!sent.headers.contains("content-type"));
        QVERIFY(sent.headers.value("authorization").startsWith("Basic "));
    }

    void remoteNameListThatIsNotJsonRaises() {
        StubEngine stub;
        stub.select();
        stub.on("config/listremotes", StubResponse{.body = "<html>"});
        // QFAIL records the failure and returns without throwing, so the catch block can't swallow
        // it. An exception of an unrelated type isn't caught here either and fails the test.
        try {
            awaitTask(API::fetchRemoteItems());
            QFAIL("expected an error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to fetch remote items"));
        }
        // The whole list is compared, so both lines must come in this order with no other error.
        // The log keeps the raw body, whereas the exception carries only the general message.
        QCOMPARE(linesAt(LogLevel::error),
                 (QStringList{"fetchRemoteItems - Failed to parse JSON. Response body: <html>",
                              "fetchRemoteItems - Error: Failed to parse JSON response"}));
    }

    // The head of the remote name list must come within the head time-out; a body that keeps coming for
    // longer is still read. The late head comes thirty times the limit late, the other at once with the whole
    // second of the limit to spare.
    void remoteNameListHasTheHeadTimeoutButNoBodyLimit() {
        StubEngine stub;
        stub.select();
        API::setHeadTimeoutForTests(1000ms);
        stub.on("config/listremotes", StubResponse{.body = R"({"remotes":["slow"]})", .headDelayMs = 30 * 1000});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(API::fetchRemoteItems()));
        // Registering the same path again replaces the late reply. Five chunks 300 ms apart take
        // at least 1200 ms, longer than the 1000 ms head limit, so a limit on the whole reply
        // would fail here.
        stub.on("config/listremotes",
                StubResponse{.body = R"({"remotes":["slow"]})", .bodyChunks = 5, .bodyChunkDelayMs = 300});
        QCOMPARE(awaitTask(API::fetchRemoteItems()), QStringList{"slow"});
    }

    // Four kinds of failure: a 500 status, two replies whose body holds an "error", and a mount
    // entry without its mount point. None of them may throw; the caller gets an empty object, no
    // value, -1 or an empty list.
    void failuresGiveNeutralValues() {
        StubEngine stub;
        stub.select();
        stub.on("config/get", StubResponse{.status = 500});
        stub.on("operations/fsinfo", StubResponse{.body = R"({"error":"no such remote"})"});
        stub.on("operations/about", StubResponse{.body = R"({"error":"not supported"})"});
        stub.on("mount/listmounts", StubResponse{.body = R"({"mountPoints":[{"Fs":"a:"}]})"});
        QVERIFY(awaitTask(API::fetchRemoteDetails(QStringLiteral("box"))).empty());
        QVERIFY(!awaitTask(API::getFsInfo(QStringLiteral("box"))));
        QCOMPARE(awaitTask(API::fetchRemoteAbout(QStringLiteral("box"))).free, -1);
        QVERIFY(awaitTask(API::fetchMountList()).isEmpty());
        // Errors stand in the order of the requests. The refused usage request is logged at debug
        // level and takes no place here, so the mount list error is at index 2. Reading with
        // value() gives an empty string for a missing line, which fails the check without an
        // out-of-range access.
        const QStringList errors = linesAt(LogLevel::error);
        QVERIFY(errors.value(0).startsWith(QStringLiteral("Failed to fetch details for box. Status Code: 500, Response: ")));
        QCOMPARE(errors.value(1), QStringLiteral("Error fetching fsinfo for box: no such remote"));
        QVERIFY(linesAt(LogLevel::debug).contains(QStringLiteral("box doesn't support about")));
        QVERIFY(errors.value(2).startsWith(QStringLiteral("fetchMountList - Error: ")));
    }

    // Unlike a refused usage request, which gives -1, a reply whose head is late must raise an
    // ApiError naming the remote. The 30 s delay is far beyond the 200 ms limit, so the outcome
    // doesn't hang on machine speed.
    void usageTimeOutRaises() {
        StubEngine stub;
        stub.select();
        API::setHeadTimeoutForTests(200ms);
        stub.on("operations/about", StubResponse{.headDelayMs = 30 * 1000});
        try {
            awaitTask(API::fetchRemoteAbout(QStringLiteral("slowbox")));
            QFAIL("expected a time-out");
        } catch (const ApiError& e) {
            QCOMPARE(e.text(), QStringLiteral("Failed to fetch data for slowbox within the given time"));
        }
    }

    void failedMountTypesLeaveTheOptionsWhole() {
        StubEngine stub;
        stub.select();
        // The options reply carries a "mountTypes" of its own, so the check below can tell an
        // emptied list from one left over: after the failed types request it must be [], not
        // ["stale"].
        stub.on("options/get", StubResponse{.body = R"({"mount":{"AllowOther":false},"mountTypes":["stale"]})"});
        stub.on("mount/types", StubResponse{.status = 500});
        const Json joined = awaitTask(API::fetchMountOptions());
        QVERIFY(joined.at("mountTypes") == Json::array());
        QVERIFY(joined.contains("mount"));
        stub.on("options/get", StubResponse{.status = 500});
        QVERIFY(awaitTask(API::fetchMountOptions()).empty());
        QCOMPARE(stub.requestsTo("mount/types").size(), 1);  // not asked when the options failed
    }

    // "message" is the text kept in the call log, "errors" the exact lines in the error log. The
    // two differ by operation: a refused unmount records the bare number, and only a refused mount
    // logs the reply body too.
    void refusedMountRequests_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("mount") << "mount" << "Status Code: 500"
                               << QStringList{"Failed to mount/mount. Status Code: 500", "body: {\"error\":\"no fuse\"}"};
        QTest::newRow("unmount") << "unmount" << "500" << QStringList{"Failed to mount/unmount. Status Code: 500"};
        QTest::newRow("unmount all") << "unmountall" << "Status Code: 500"
                                     << QStringList{"Failed to mount/unmountall. Status Code: 500"};
    }
    void refusedMountRequests() {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(QStringList, errors);
        StubEngine stub;
        stub.select();
        const StubResponse refusal{.status = 500, .body = R"({"error":"no fuse"})"};
        for (const char* e : {"mount/mount", "mount/unmount", "mount/unmountall"}) stub.on(e, refusal);
        StateScope scope;
        bool ok = true;
        if (operation == "mount")
            ok = awaitTask(API::mount("a:", "/m", "mount", Json::object(), Json::object(), &scope));
        else if (operation == "unmount")
            ok = awaitTask(API::unmount("/m", &scope));
        else
            ok = awaitTask(API::unmountAllActiveMounts(&scope));
        QVERIFY(!ok);
        QCOMPARE(linesAt(LogLevel::error), errors);
        const QList<APICallLog> log = scope.read(apiCallLogProvider)->state();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].level, QStringLiteral("ERROR"));
        QCOMPARE(log[0].status, OperationStatus::failed);
        QCOMPARE(log[0].message, message);
        // Unmounting everything is recorded under the same operation name as a single unmount.
        QCOMPARE(log[0].operation, operation == "mount" ? QStringLiteral("Mount") : QStringLiteral("Unmount"));
        // The bytes are compared, so key order counts, and empty option objects must be sent as {}
        // and not dropped.
        if (operation == "mount")
            QCOMPARE(stub.requests().value(0).body,
                     QByteArray(R"({"fs":"a:","mountPoint":"/m","mountType":"mount","mountOpt":{},"vfsOpt":{}})"));
    }

    // The drive list of an engine that is not the internal one, through the engine client's "core/du" as
    // start-up installs it: one request per letter, one after the other; letters without an answer are left
    // out; a reply without "Free" gives a drive of unknown free space.
    void driveListOfAnotherEngineAsksCoreDu() {
        StubEngine stub;
        stub.select();
        // The reply depends on the letter asked for. C: has a free count, E: has none and is
        // listed with null, F: has a fraction and is left out like the letters answered with 500.
        stub.on("core/du", [&](const StubRequest& r) {
            const Json body = parseJson(r.body);
            const std::string dir = body.value("dir", std::string());
            if (dir == "C:") return StubResponse{.body = R"({"dir":"C:","info":{"Free":123456,"Total":500000}})"};
            if (dir == "E:") return StubResponse{.body = R"({"dir":"E:","info":{"Total":1}})"};
            if (dir == "F:") return StubResponse{.body = R"({"dir":"F:","info":{"Free":1.5}})"};  // not a count
            return StubResponse{.status = 500, .body = R"({"error":"no such drive"})"};
        });
        const WindowsDrive::DiskUsageSource saved = WindowsDrive::diskUsageSource;
        WindowsDrive::diskUsageSource = API::getDriveFreeSpace;
        const QList<WindowsDrive> drives = awaitTask(WindowsDrive::getDrives(false));
        // The source is static and outlives this test. It's put back before the checks because a
        // failing QCOMPARE returns at once and would skip anything after it.
        WindowsDrive::diskUsageSource = saved;

        QStringList shown;
        for (const WindowsDrive& d : drives) shown << d.toString();
        QCOMPARE(shown, (QStringList{QStringLiteral("DriveLetter: C:, FreeSpace: 123456"),
                                     QStringLiteral("DriveLetter: E:, FreeSpace: null")}));
        const QList<StubRequest> asked = stub.requestsTo("core/du");
        // The count is checked first, since the loop indexes all 26 entries. Position i must hold
        // letter 'A' + i, so i = 2 expects {"dir":"C:"}; requests sent side by side could arrive
        // in another order.
        QCOMPARE(asked.size(), 26);
        for (int i = 0; i < 26; ++i)
            QCOMPARE(asked[i].body, QByteArray("{\"dir\":\"") + char('A' + i) + ":\"}");
    }

    // The stub is deliberately not selected: the request uses its own server address and must not
    // carry the engine's credential. The 404 reply must not raise an error either.
    void authServerGetNeedsNoSelection() {
        StubEngine stub;
        stub.on("", StubResponse{.status = 404});
        API::setAuthWebServerUrlForTests(stub.url());
        awaitTask(API::getRequestOnAuthWebServer());
        QCOMPARE(stub.requests().size(), 1);
        QCOMPARE(stub.requests()[0].method, QByteArray("GET"));
        QVERIFY(!stub.requests()[0].headers.contains("authorization"));
        // The stub ends with this function, so the address must not go on pointing at it.
        API::setAuthWebServerUrlForTests(QStringLiteral("http://localhost:53682"));
    }
};

// Runs the tests with a QCoreApplication, which gives an event loop without needing a display. The
// .moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestApiRemotes)
#include "test_api_remotes.moc"
