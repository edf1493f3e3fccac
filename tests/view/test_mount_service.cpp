// The mount service: the request it makes of a saved mount (units, permissions, the non-empty setting), how
// it recognises the engine's mounts, a real FUSE mount of a remote read and written through, the statuses it
// keeps in the database, and a failed listing that changes none.
// ctest-resource-lock: fuse
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "db/mount.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/rclone_engine.h"
#include "support/saved_mount.h"
#include "support/stub_engine.h"
#include "view/mount_and_sync/mount_util.h"

using test_support::awaitTask;
using test_support::RcloneEngine;
using test_support::savedMount;
using test_support::StubEngine;
using test_support::StubResponse;

namespace {
// The text "<gone>" keeps a deleted row apart from a row whose status is null, which reads as an
// empty string.
QString statusOf(qint64 id) {
    const std::optional<Mount> m = awaitTask(Mount::getMount(id));
    return m ? m->status.value().value_or(QString()) : QStringLiteral("<gone>");
}
}  // namespace

// The cases go from pure conversions of a saved mount, through a stub engine with canned answers,
// to a real engine with a FUSE mount. The selected connection, the rebuild delay and the
// after-change hook outlive a case, so init() sets them again before each one. Where rows are
// stored, the database folder comes first and the engine is selected before its connection info is
// read, because that info ties a row to its engine.
class TestMountService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        app_wiring::resetForTests();
        mount_util::setRebuildDelayForTests(10);
        // One case installs a hook that captures a local counter by reference; clearing it here
        // keeps a later case from calling into a stack frame that has ended.
        mount_util::setAfterMountChange({});
    }

    void requestOfASavedMount() {
        Mount m = savedMount("x", "photos", std::nullopt, "/mnt/p");
        // A path that is not set and the path "/" give different requests: "photos:" here,
        // "photos:/" below.
        QCOMPARE(mount_util::fsOf(m), QStringLiteral("photos:"));
        m.remotePath.set(QStringLiteral("/"));
        QCOMPARE(mount_util::fsOf(m), QStringLiteral("photos:/"));
        // fallbacks in the engine's units: one hour and one minute in nanoseconds, no size limit
        m.vfsCacheMaxAge.set(QStringLiteral("1h"));
        Json vfs = mount_util::vfsOptOf(m);
        QVERIFY(vfs["CacheMaxAge"] == 3600000000000LL);
        QVERIFY(vfs["DirCacheTime"] == 60000000000LL);
        QVERIFY(vfs["CacheMaxSize"] == -1);
        QVERIFY(vfs["CacheMode"] == "off");
        // Permissions that are not set are left out of the request instead of being sent as zero,
        // so the engine applies its own default.
        QVERIFY(!vfs.contains("DirPerms") && !vfs.contains("FilePerms"));
        // the saved numbers and permissions as they are (permissions are octal)
        m.vfsCacheMaxSize.set(QStringLiteral("1073741824"));
        // A text of digits alone counts as nanoseconds: 300000000000 is five minutes and goes out
        // unchanged.
        m.vfsCacheMaxAge.set(QStringLiteral("300000000000"));
        m.vfsDirPerms.set(QStringLiteral("777"));
        m.vfsFilePerms.set(QStringLiteral("644"));
        m.readOnly.set(true);
        vfs = mount_util::vfsOptOf(m);
        QVERIFY(vfs["CacheMaxSize"] == 1073741824LL);
        QVERIFY(vfs["CacheMaxAge"] == 300000000000LL);
        // The text is read in base 8: "777" becomes 7*64 + 7*8 + 7 = 511. Read as decimal it would
        // send 777, which is octal 1411, a different set of bits.
        QVERIFY(vfs["DirPerms"] == 0777);
        QVERIFY(vfs["FilePerms"] == 0644);
        QVERIFY(vfs["ReadOnly"] == true);
        m.allowNonEmpty.set(true);
        m.volumeName.set(QStringLiteral("Vol"));
        const Json opt = mount_util::mountOptOf(m);
        // Comparing the whole object also fails on an extra or a missing key, so the options that
        // are false must be sent too.
        QVERIFY(opt == Json({{"VolumeName", "Vol"}, {"NetworkMode", false}, {"AllowOther", false}, {"AllowNonEmpty", true}}));
    }

    void engineMountsAreRecognised_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("match");
        QTest::newRow("path without slash") << "Albums" << "X:" << true;
        QTest::newRow("path with slash") << "/Albums" << "X:" << true;
        // Differs from the engine's "X:" only in case, and that is enough for no match.
        QTest::newRow("mount point compared exactly") << "Albums" << "x:" << false;
        QTest::newRow("another path") << "Other" << "X:" << false;
    }
    void engineMountsAreRecognised() {
        QFETCH(QString, path);
        QFETCH(QString, point);
        QFETCH(bool, match);
        // The engine's name for the remote carries a suffix in braces, which has to be ignored for
        // "photos" to match, while the path after the colon still counts.
        const MountPoint engine{QStringLiteral("photos{x1Y2}:/Albums"), QStringLiteral("X:")};
        QCOMPARE(mount_util::matches(savedMount("c", "photos", path, point), engine), match);
    }

    void mountWithoutTypeOrPointIsNeverSent() {
        StubEngine stub;
        stub.select();
        int rebuilds = 0;
        mount_util::setAfterMountChange([&] { ++rebuilds; });
        StateScope scope;
        Mount m = savedMount("c", "photos", "/", "/mnt/p");
        // Each refusal has one cause: here the type is empty and the mount point is valid; the
        // unmount below gets an empty point.
        m.mountCmdType.set(QString());
        QVERIFY(!awaitTask(mount_util::mountRemote(m, nullptr, &scope)));
        QVERIFY(!awaitTask(mount_util::unmountRemote(QString(), &scope)));
        // Waits well past the short rebuild delay, so that a late rebuild would be counted before
        // the check for zero.
        QTest::qWait(100);
        QVERIFY(stub.requests().isEmpty());
        QCOMPARE(rebuilds, 0);
        // a failed mount still rebuilds the tray
        stub.on("mount/mount", StubResponse{.status = 500, .body = "{\"error\":\"no\"}"});
        QVERIFY(!awaitTask(mount_util::mountRemote(savedMount("c", "photos", "/", "/mnt/p"), nullptr, &scope)));
        // The rebuild comes after a delay, hence the retry; the count is exactly one because the
        // refused calls above added none.
        QTRY_COMPARE(rebuilds, 1);
    }

    void failedListingChangesNoStatus() {
        db_fixture::Folder folder;
        StubEngine stub;
        stub.on("mount/listmounts", StubResponse{.status = 500, .body = "{\"error\":\"broken\"}"});
        stub.select();
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        // The row carries the selected connection's info; with another label it would not be
        // listed for this engine.
        const qint64 a = awaitTask(Mount::insert(savedMount(info, "r", "/", "/mnt/a", "mounted")));
        const QList<Mount> mounts = awaitTask(mount_util::configuredMounts());
        QCOMPARE(mounts.size(), 1);
        QCOMPARE(mounts[0].status.value().value_or(QString()), QStringLiteral("mounted"));
        // A status that must not change cannot be polled for, so this leaves time for a stray
        // write to land before the row is read again.
        QTest::qWait(100);
        QCOMPARE(statusOf(a), QStringLiteral("mounted"));
    }

    // A real mount: files written through it reach the remote; the statuses follow the engine's list, and
    // another connection's mount keeps its own.
    void realMountOfARemote() {
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            QSKIP("FUSE is missing here (scripts/install-deps installs fuse3): the real mount is not tested");
        db_fixture::Folder folder;
        RcloneEngine engine;
        engine.start();
        QCOMPARE(engine.call(QStringLiteral("config/create"),
                             Json{{"name", "mem"}, {"type", "memory"}, {"parameters", Json::object()}}).first, 200);
        engine.select();
        const QString point = QDir(engine.dataDir()).filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(point));
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        Mount m = savedMount(info, "mem", "sub", point);
        m.vfsCacheMode.set(QStringLiteral("writes"));
        m.vfsDirPerms.set(QStringLiteral("777"));
        m.vfsFilePerms.set(QStringLiteral("600"));
        const qint64 id = awaitTask(Mount::insert(m));
        m.id.set(id);
        // Same remote, path and mount point as the first row: only the connection label can keep
        // the two apart.
        const qint64 other = awaitTask(Mount::insert(savedMount("http://elsewhere_(linux)", "mem", "sub", point, "mounted")));
        StateScope scope;

        QVERIFY(awaitTask(mount_util::mountRemote(m, nullptr, &scope)));
        // Runs also when a failed check returns early. Declared after the scope, the engine and
        // the folder, it is destroyed before them, so the engine is still there to unmount.
        const auto unmountAtEnd = qScopeGuard([&] { awaitTask(API::unmountAllActiveMounts(&scope)); });
        QFile written(point + QStringLiteral("/new.txt"));
        QVERIFY(written.open(QIODevice::WriteOnly));
        QCOMPARE(written.write("through the mount"), qint64(17));
        written.close();
        // the remote holds it (asked through the engine), and it reads back through the mount
        const auto sizeOnRemote = [&] {
            const auto [status, reply] = engine.call(QStringLiteral("operations/list"), Json{{"fs", "mem:sub"}, {"remote", ""}});
            if (status != 200) return qint64(-1);
            for (const Json& e : reply["list"])
                if (e["Name"] == "new.txt") return qint64(e["Size"].get<qint64>());
            return qint64(-1);
        };
        // (the engine uploads a closed file after its write-back delay, 5 s unless set)
        QTRY_COMPARE_WITH_TIMEOUT(sizeOnRemote(), qint64(17), 60000);
        QFile through(point + QStringLiteral("/new.txt"));
        QVERIFY(through.open(QIODevice::ReadOnly));
        QCOMPARE(through.readAll(), QByteArray("through the mount"));
        through.close();
        // the file permissions were sent with it (the engine's default would let others read)
        QCOMPARE(QFileInfo(point + QStringLiteral("/new.txt")).permissions() & QFile::ReadOther, QFileDevice::Permissions{});

        QList<Mount> listed = awaitTask(mount_util::configuredMounts());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].status.value().value_or(QString()), QStringLiteral("mounted"));
        // The returned list has the new status at once, while the row is written a little later,
        // so the database is polled.
        QTRY_COMPARE(statusOf(id), QStringLiteral("mounted"));

        QVERIFY(awaitTask(mount_util::unmountRemote(point, &scope)));
        listed = awaitTask(mount_util::configuredMounts());
        QCOMPARE(listed[0].status.value().value_or(QString()), QStringLiteral("unmounted"));
        QTRY_COMPARE(statusOf(id), QStringLiteral("unmounted"));
        // With the mount gone the path shows the plain local folder again, which never held the
        // file.
        QVERIFY(!QFile::exists(point + QStringLiteral("/new.txt")));
        QCOMPARE(statusOf(other), QStringLiteral("mounted"));  // not this engine's
    }
};

QTEST_MAIN(TestMountService)
#include "test_mount_service.moc"
