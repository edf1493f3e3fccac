// The mount dialog and the mount manager through their widgets: a new mount on a real engine saved and mounted
// into a folder made for it, the folder and option rules, an engine without mount types, the drive-letter
// forms of a Windows engine (a stub that reports os "windows"), a retried "Save and mount" that saves one
// mount, a failed update shown as a failure, and the manager's rows and actions.
// ctest-resource-lock: fuse
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "db/mount.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/rclone_engine.h"
#include "support/saved_mount.h"
#include "support/stub_engine.h"
#include "util/windows_drive.h"
#include "view/mount_and_sync/mount_dlg.h"
#include "view/mount_and_sync/mount_manager_dlg.h"
#include "view/mount_and_sync/mount_util.h"

using test_support::awaitTask;
using test_support::RcloneEngine;
using test_support::savedMount;
using test_support::StubEngine;
using test_support::StubResponse;

namespace {
// Looks the widget up by object name through the whole tree below w and gives null when none
// matches. The checks use that null to prove that a control was not built, so a renamed object
// makes a "not built" check pass without testing anything.
template <class T>
T* child(QWidget* w, const char* name) {
    return w->findChild<T*>(QLatin1String(name));
}

// The visible alert dialogs' texts, "title|message".
QStringList alerts() {
    QStringList out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // findChildren leaves out the widget it is called on, so a top-level dialog is added by
        // the cast. For a top-level widget that is no dialog the cast adds null, hence the null
        // test in the loop.
        QList<QDialog*> dialogs = top->findChildren<QDialog*>();
        dialogs << qobject_cast<QDialog*>(top);
        for (QDialog* d : dialogs) {
            // The screens under test and the loading dialog are dialogs too; leaving them out by
            // object name means that what remains is a message or a question.
            if (!d || !d->isVisible() || d->objectName() == QLatin1String("mountDialog") ||
                d->objectName() == QLatin1String("mountManager") || d->objectName() == QLatin1String("loadingDialog"))
                continue;
            QStringList texts;
            for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
            out << texts.join(QLatin1Char('|'));
        }
    }
    // A dialog with a parent is a top-level widget itself and also a child of another one, so it
    // is met twice. Two separate alerts with the same text also become one entry, so this list
    // cannot be used to count alerts.
    out.removeDuplicates();
    return out;
}
// Rejects what alerts() lists, and also a visible "loadingDialog", which alerts() skips. A dialog
// met a second time through its parent is no longer visible after the first reject and is passed
// over.
void closeAlerts() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QDialog*> dialogs = top->findChildren<QDialog*>();
        dialogs << qobject_cast<QDialog*>(top);
        for (QDialog* d : dialogs)
            if (d && d->isVisible() && d->objectName() != QLatin1String("mountDialog") &&
                d->objectName() != QLatin1String("mountManager"))
                d->reject();
    }
    // Delivers the events that closing has queued, so the next check does not run ahead of them.
    QCoreApplication::processEvents();
}


// The options of an engine, as "options/get" joined with "mount/types" gives them.
Json optionsReply(const Json& types) {
    // Times are in nanoseconds and permissions in decimal: CacheMaxAge 3600000000000 is 60
    // minutes, DirPerms 511 is octal 777 and FilePerms 438 is octal 666.
    return Json{{"mount", {{"AllowOther", false}, {"VolumeName", ""}, {"NetworkMode", false}}},
                {"vfs",
                 {{"ReadOnly", false}, {"DirCacheTime", 300000000000LL}, {"CacheMode", 0}, {"CacheMaxAge", 3600000000000LL},
                  {"CacheMaxSize", -1}, {"DirPerms", 511}, {"FilePerms", 438}}},
                {"mountTypes", types}};
}

// A stub engine that reports os "windows", with drive C: and the given mount answer.
std::unique_ptr<StubEngine> windowsEngine(int mountStatus = 200) {
    // Any mountStatus other than 200 makes mount/mount answer with an error body, while every
    // other request set up here behaves the same. The caller must keep the returned engine for as
    // long as its dialogs use it.
    auto stub = std::make_unique<StubEngine>();
    stub->on("core/version", StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"windows\"}"});
    stub->on("options/get", StubResponse{.body = QByteArray::fromStdString(optionsReply(Json::array()).dump())});
    stub->on("mount/types", StubResponse{.body = "{\"mountTypes\":[\"mount\",\"cmount\"]}"});
    stub->on("mount/listmounts", StubResponse{.body = "{\"mountPoints\":[]}"});
    stub->on("mount/mount", StubResponse{.status = mountStatus, .body = mountStatus == 200 ? "{}" : "{\"error\":\"no\"}"});
    // Only C: answers with disk figures; any other letter gets a 500. That is how the drive scan
    // comes to see C: as the one local drive of this engine.
    stub->on("core/du", [](const test_support::StubRequest& r) {
        // The body is parsed into a const Json, where operator[] needs the key to exist, so a
        // core/du request to this stub has to carry "dir".
        const Json body = Json::parse(r.body.toStdString());
        if (body["dir"] == "C:") return StubResponse{.body = "{\"dir\":\"C:\",\"info\":{\"Free\":1000}}"};
        return StubResponse{.status = 500, .body = "{\"error\":\"no such drive\"}"};
    });
    return stub;
}
}  // namespace

// Each test selects an engine, loads the mount options, opens a dialog on the stack and reads its
// widgets by object name. The controllers and the MountDialog hooks are shared by the whole
// process, so init() resets them before each test and gives it a new database folder. Work that
// the dialogs do in the background is awaited with awaitTask or polled with the QTRY macros.
// Within a test the engine is declared before the dialogs, so it outlives them.
class TestMountScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;
    // One scope serves all tests. As a member it outlives the dialogs, which are locals of the
    // test functions and receive its address.
    StateScope scope;

private slots:
    // Test mode points the writable standard locations at separate test folders, so a run does not
    // touch the settings and data of the user who starts it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        app_wiring::resetForTests();
        // A hook set by one test would otherwise stay for the next: the first test installs
        // currentRemoteAndPath, and later dialogs would be preset from it.
        MountDialog::hooks() = {};
        mount_util::setRebuildDelayForTests(10);
        folder = std::make_unique<db_fixture::Folder>();
        root_state::setRootStateRef(&scope, nullptr);
    }
    // Qt Test runs this after a failed or skipped test as well. By then the test's own dialogs are
    // gone, but alerts that are still visible would show up in the alerts() of the next test.
    void cleanup() {
        closeAlerts();
        folder.reset();
    }

    // A new mount on a Linux engine, preset from the panel, saved and mounted for real into the folder made.
    void newMountIsSavedAndMountedIntoItsFolder() {
        RcloneEngine engine;
        engine.start();
        QCOMPARE(engine.call(QStringLiteral("config/create"),
                             Json{{"name", "mem"}, {"type", "memory"}, {"parameters", Json::object()}}).first, 200);
        // The alias remote is added so that the remoteNames() check below can show that it is
        // filtered out and only "mem" is offered.
        engine.addFolderRemote(QStringLiteral("aliased"));
        engine.select();
        // The remotes and the mount options are loaded from the selected engine before the dialog
        // is built, so select() has to come first.
        awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails());
        awaitTask(MountController::instance().init());
        // Plays the part of the panel. The values go in as "mem:" and "Photos" and are expected in
        // the dialog as "mem" and "/Photos": the colon is dropped and a leading slash is added.
        MountDialog::hooks().currentRemoteAndPath = [](int) { return std::pair{QStringLiteral("mem:"), QStringLiteral("Photos")}; };
        MountDialog dialog(0, std::nullopt, &scope);
        // The qualified call is the plain QWidget show, which returns at once, so the test can go
        // on and work the widgets itself.
        dialog.QWidget::show();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(&dialog, "remotePath")->text(), QStringLiteral("/Photos"), 20000);
        QCOMPARE(dialog.remoteNames(), QStringList{"mem"});  // no alias
        QCOMPARE(child<QComboBox>(&dialog, "remoteList")->currentText(), QStringLiteral("mem"));
        QCOMPARE(child<QLineEdit>(&dialog, "targetParent")->text(), QStringLiteral("/mnt"));
        QCOMPARE(child<QLineEdit>(&dialog, "targetName")->text(), QStringLiteral("mem"));
        QVERIFY(child<QLineEdit>(&dialog, "targetParent")->isReadOnly());
        QCOMPARE(child<QLineEdit>(&dialog, "dirPerms")->text(), QStringLiteral("777"));
        QCOMPARE(child<QLineEdit>(&dialog, "filePerms")->text(), QStringLiteral("666"));
        QCOMPARE(child<QComboBox>(&dialog, "cacheMode")->currentText(), QStringLiteral("writes"));
        QCOMPARE(child<QLabel>(&dialog, "cacheMaxSizeDescription")->text(),
                 QStringLiteral("*The unit for Cache Max Size is bytes. -1 means there is no limit on the cache size. (1.00 GB)"));
        QVERIFY(child<QLabel>(&dialog, "cacheMaxAgeDescription")->text().endsWith(QLatin1String("(60.00 minutes)")));
        // -1 means no limit, so there is no size to convert. The bracketed size is the only
        // bracket in the description, which is why the absence of "(" is enough of a check.
        child<QLineEdit>(&dialog, "cacheMaxSize")->setText(QStringLiteral("-1"));
        QVERIFY(!child<QLabel>(&dialog, "cacheMaxSizeDescription")->text().contains(QLatin1Char('(')));
        QVERIFY(!child<QLabel>(&dialog, "noMountTypes"));

        // a folder that holds something is refused and nothing is saved
        const QString parent = QDir(engine.dataDir()).filePath(QStringLiteral("targets"));
        RcloneEngine::writeFile(parent + QStringLiteral("/full/x.txt"), "x");
        // The field is read-only for the user, but setText still changes it. This moves the target
        // from /mnt to a folder that the test can write to.
        child<QLineEdit>(&dialog, "targetParent")->setText(parent);
        child<QLineEdit>(&dialog, "targetName")->setText(QStringLiteral("full"));
        awaitTask(dialog._handleSaveAction());
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("already exists and is not empty")));
        closeAlerts();
        // The refusal has to come before the insert: no row exists, and the dialog stays open so
        // that another name can be entered.
        QVERIFY(awaitTask(Mount::getAll()).isEmpty());
        QVERIFY(dialog.isVisible());

        // QSKIP leaves the function here, so without the device the mount and the manager checks
        // below do not run, while the checks above have already counted.
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("FUSE is missing here (scripts/install-deps installs fuse3): the mount is not made");
        child<QLineEdit>(&dialog, "targetName")->setText(QStringLiteral("photos"));
        child<QCheckBox>(&dialog, "autoMount")->setChecked(true);
        // Declared after the engine and the dialog, so it runs before either is destroyed. It also
        // runs when a failed check returns early, which keeps a real mount from being left on the
        // machine.
        const auto unmountAtEnd = qScopeGuard([&] { awaitTask(API::unmountAllActiveMounts(&scope)); });
        awaitTask(dialog._handleSaveAndMountAction());
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("Drive mounted successfully.")));
        const QList<Mount> all = awaitTask(Mount::getAll());
        QCOMPARE(all.size(), 1);
        const Mount& m = all[0];
        // The mount point is the parent folder and the folder name joined with a slash, here
        // "targets" and "photos".
        QCOMPARE(m.mountPoint.value().value_or(QString()), parent + QStringLiteral("/photos"));
        QCOMPARE(m.remoteName.value().value_or(QString()), QStringLiteral("mem"));
        QCOMPARE(m.remotePath.value().value_or(QString()), QStringLiteral("/Photos"));
        QCOMPARE(m.vfsCacheMaxSize.value().value_or(QString()), QStringLiteral("-1"));
        QCOMPARE(m.allowNonEmpty.value(), std::optional<bool>(true));
        QCOMPARE(m.autoMount.value(), std::optional<bool>(true));
        // The saved row still says "configured" although the engine lists one active mount. The
        // manager below shows "mounted" for the same entry, so the stored status alone does not
        // tell whether a mount is active.
        QCOMPARE(m.status.value().value_or(QString()), QStringLiteral("configured"));
        QCOMPARE(awaitTask(API::fetchMountList()).size(), 1);
        // The test never makes this folder itself, so its presence shows that the save and mount
        // action created it.
        QVERIFY(QFileInfo(parent + QStringLiteral("/photos")).isDir());

        // the manager shows it mounted, with Unmount and Open, Edit and Delete off; unmounting turns it unmounted
        closeAlerts();
        // Marks the engine as the one that the application starts, for the check that Open is
        // enabled. The selected connection is shared, so the flag is put back at the end.
        ConnectionController::instance().selected()->isInternal = true;
        MountManagerDlg manager(&scope);
        manager.QWidget::show();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isLoading(), 20000);
        // The row checks below rely on there being exactly one mount: rows reuse the same object
        // names, and findChild would return just one of several matches.
        QCOMPARE(manager.mounts().size(), 1);
        QCOMPARE(child<QLabel>(&manager, "mountStatusLine")->text(), QStringLiteral("Status: mounted"));
        QCOMPARE(child<QLabel>(&manager, "mountMainLine")->toolTip(), QStringLiteral("mem:/Photos -> ") + parent + QStringLiteral("/photos"));
        // A row holds either Unmount or Mount, depending on its state; the other button is not
        // built at all, rather than disabled.
        QVERIFY(child<QPushButton>(&manager, "unmountButton") && !child<QPushButton>(&manager, "mountButton"));
        QVERIFY(!child<QPushButton>(&manager, "editButton")->isEnabled());
        QCOMPARE(child<QPushButton>(&manager, "editButton")->toolTip(), QStringLiteral("Cannot edit mounted remote"));
        QCOMPARE(child<QPushButton>(&manager, "deleteButton")->toolTip(), QStringLiteral("Cannot delete mounted remote"));
        QVERIFY(child<QPushButton>(&manager, "openButton")->isEnabled());
        awaitTask(manager._handleUnmountSavedConfig(manager.mounts()[0]));
        // Unmounting makes the manager load its list again. The rows are read only after that, and
        // the buttons are looked up anew instead of through pointers taken earlier.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isLoading(), 20000);
        QCOMPARE(manager.mounts()[0].status.value().value_or(QString()), QStringLiteral("unmounted"));
        QVERIFY(awaitTask(API::fetchMountList()).isEmpty());
        QVERIFY(alerts().join(QString()).contains(QLatin1String("Unmounted successfully.")));
        closeAlerts();
        QVERIFY(child<QPushButton>(&manager, "deleteButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&manager, "openButton")->isEnabled());
        ConnectionController::instance().selected()->isInternal = false;
    }

    // The driver that mounts need, looked for on this machine by the engine's system.
    void driverCheck_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("present");  // what the machine holds
        QTest::addColumn<bool>("installed");
        QTest::newRow("linux with FUSE") << "linux" << QStringList{"dev/fuse", "bin/fusermount3"} << true;
        QTest::newRow("linux without the device") << "linux" << QStringList{"bin/fusermount3"} << false;
        QTest::newRow("linux without fusermount3") << "linux" << QStringList{"dev/fuse"} << false;
        QTest::newRow("macos with macFUSE") << "macos" << QStringList{"lib/libosxfuse.2.dylib"} << true;
        // The trailing slash makes driverCheck() create a folder instead of a file, as FUSE-T is
        // recognised by a folder.
        QTest::newRow("macos with FUSE-T") << "macos" << QStringList{"fuse-t/"} << true;
        QTest::newRow("macos with neither") << "macos" << QStringList{"lib/libother.dylib"} << false;
        // Everything that Linux needs is present here, yet the answer is no: the system name
        // decides which places count.
        QTest::newRow("another system") << "plan9" << QStringList{"dev/fuse", "bin/fusermount3"} << false;
    }
    void driverCheck() {
        QFETCH(QString, os);
        QFETCH(QStringList, present);
        QFETCH(bool, installed);
        QTemporaryDir machine;
        for (const QString& p : present) {
            const QString path = machine.filePath(p);
            // "fuse-t/" becomes an empty folder. Any other entry becomes an empty file with its
            // parent folders, so "bin/fusermount3" first creates "bin".
            if (p.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(path));
                continue;
            }
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The execute bit lets bin/fusermount3 count as a program. The other files get it too,
            // which does no harm: dev/fuse is a plain file here and the first row still expects
            // true.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // driverPlaces() is one setting for the whole process, so a copy is kept and put back
        // after the check.
        const MountDialog::DriverPlaces kept = MountDialog::driverPlaces();
        // All four places are redirected into the temporary folder, so the result does not depend
        // on what is installed on the machine that runs the test.
        MountDialog::driverPlaces() = {.fuseDevice = machine.filePath("dev/fuse"),
                                       .programDirs = {machine.filePath("bin")},
                                       .macLibDir = machine.filePath("lib"),
                                       .fuseTDir = machine.filePath("fuse-t")};
        QCOMPARE(MountDialog::_isDriverInstalled(os), installed);
        MountDialog::driverPlaces() = kept;
    }

    // On the engine that this application starts, a Linux machine without FUSE says so when the dialog opens;
    // OK closes that message and the mount dialog stays open.
    void missingDriverIsShown() {
        auto stub = std::make_unique<StubEngine>();
        stub->on("core/version", StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}"});
        stub->on("options/get", StubResponse{.body = QByteArray::fromStdString(optionsReply(Json::array({"mount"})).dump())});
        stub->on("mount/types", StubResponse{.body = "{\"mountTypes\":[\"mount\"]}"});
        stub->select();
        ConnectionController::instance().selected()->setOs(QStringLiteral("linux"));
        ConnectionController::instance().selected()->isInternal = true;
        awaitTask(MountController::instance().init());
        const MountDialog::DriverPlaces kept = MountDialog::driverPlaces();
        QTemporaryDir machine;
        // Only the device path is changed. A missing device is enough for the check to fail, as
        // the "linux without the device" row shows, so the result is the same on a machine that
        // has FUSE.
        MountDialog::driverPlaces().fuseDevice = machine.filePath("no-fuse");
        MountDialog dialog(-1, std::nullopt, &scope);
        // The spy has to exist before the dialog is shown, or a signal sent on opening could be
        // missed.
        QSignalSpy checked(&dialog, &MountDialog::driverChecked);
        dialog.QWidget::show();
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.first().first().toBool(), false);
        QDialog* driver = nullptr;
        // The pointer is assigned again on each poll, because the message appears some time after
        // the dialog opens. It is found as a child of the mount dialog.
        QTRY_VERIFY((driver = dialog.findChild<QDialog*>("mountDriverDialog")) && driver->isVisible());
        QCOMPARE(driver->findChild<QLabel*>("mountDriverText")->text(),
                 QStringLiteral("FUSE is not installed. Please install FUSE 3 (fusermount3 and /dev/fuse)."));
        QVERIFY(driver->findChild<QPushButton*>("mountDriverDownload"));
        QTest::mouseClick(driver->findChild<QPushButton*>("mountDriverOk"), Qt::LeftButton);
        QTRY_VERIFY(!driver->isVisible());
        QVERIFY(dialog.isVisible());
        // An engine elsewhere: nothing of this machine is looked at.
        ConnectionController::instance().selected()->isInternal = false;
        MountDialog other(-1, std::nullopt, &scope);
        QSignalSpy otherChecked(&other, &MountDialog::driverChecked);
        other.QWidget::show();
        // The device path still points at nothing, so a check would have something to report. Half
        // a second without the signal shows that no check was made.
        QVERIFY(!otherChecked.wait(500));
        MountDialog::driverPlaces() = kept;
    }

    // With no mount type the dialog shows a notice in place of the type list and disables both
    // save buttons, so an entry that could not be mounted cannot be saved.
    void engineWithoutMountTypesCannotSave() {
        auto stub = std::make_unique<StubEngine>();
        stub->on("core/version", StubResponse{.body = "{\"version\":\"v1.60.1\",\"os\":\"linux\"}"});
        stub->on("options/get", StubResponse{.body = QByteArray::fromStdString(optionsReply(Json::array()).dump())});
        stub->on("mount/types", StubResponse{.body = "{\"mountTypes\":[]}"});
        stub->select();
        awaitTask(MountController::instance().init());
        MountDialog dialog(-1, std::nullopt, &scope);
        dialog.QWidget::show();
        QVERIFY(child<QLabel>(&dialog, "noMountTypes"));
        QVERIFY(!child<QComboBox>(&dialog, "mountType"));
        QVERIFY(!child<QPushButton>(&dialog, "mountSave")->isEnabled());
        QVERIFY(!child<QPushButton>(&dialog, "mountSaveAndMount")->isEnabled());
    }

    void windowsEngineTakesDriveLetters() {
        auto stub = windowsEngine();
        stub->select();
        ConnectionController::instance().selected()->setOs(QStringLiteral("windows"));
        // The system is set on the selected connection before the dialog is built, so the dialog
        // opens in its drive-letter form.
        QVERIFY(ConnectionController::instance().isWindows());
        awaitTask(MountController::instance().init());
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        // Saved for the same connection before the dialog scans, so Y: counts as used by "photos"
        // although no such drive exists on the engine.
        awaitTask(Mount::insert(savedMount(info, "photos", "/", "Y:")));
        MountDialog dialog(-1, std::nullopt, &scope);
        QSignalSpy scanned(&dialog, &MountDialog::scanned);
        dialog.QWidget::show();
        // QSignalSpy::wait() only sees signals that arrive after it is called. A scan that has
        // already ended is therefore looked for first, or the wait would run out.
        QVERIFY(!scanned.isEmpty() || scanned.wait(20000));
        QVERIFY(dialog.isWindowsEngine());
        QCOMPARE(dialog.driveStatus().value("C:"), QStringLiteral("local drive"));
        QCOMPARE(dialog.driveStatus().value("Y:"), QStringLiteral("photos"));
        QVERIFY(!child<QLineEdit>(&dialog, "dirPerms"));  // no permissions on Windows
        // Auto: the last free letter
        QCOMPARE(awaitTask(dialog._determineMountPoint()), std::optional<QString>(QStringLiteral("Z:")));
        // a chosen letter in use is taken all the same
        auto* targets = child<QComboBox>(&dialog, "targetList");
        // The entry is found by its data, the bare letter, and not by the text that the list
        // displays.
        targets->setCurrentIndex(targets->findData(QStringLiteral("C:")));
        QCOMPARE(awaitTask(dialog._determineMountPoint()), std::optional<QString>(QStringLiteral("C:")));
        // With A: to Y: taken, one of the 26 letters is left. The static function needs no dialog
        // or engine.
        QCOMPARE(MountDialog::freeDriveLetters({}, {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:",
                                                   "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:"}),
                 QStringList{"Z:"});

        // a saved folder mount opens in folder mode and saves back unchanged
        Mount folderMount = savedMount(info, "photos", "/", "D:/Users/me/Photos");
        const qint64 id = awaitTask(Mount::insert(folderMount));
        MountDialog edit(-2, id, &scope);
        edit.QWidget::show();
        QTRY_VERIFY_WITH_TIMEOUT(!edit.isLoading(), 20000);
        QVERIFY(child<QCheckBox>(&edit, "folderMode")->isChecked());
        // "D:/Users/me/Photos" is split into the drive "D:/", the parent "Users/me" and the name
        // "Photos". In folder mode the drive's data ends in a slash, unlike the plain "C:" of
        // letter mode.
        QCOMPARE(child<QComboBox>(&edit, "targetList")->currentData().toString(), QStringLiteral("D:/"));
        QCOMPARE(child<QLineEdit>(&edit, "targetParent")->text(), QStringLiteral("Users/me"));
        QCOMPARE(child<QLineEdit>(&edit, "targetName")->text(), QStringLiteral("Photos"));
        // An existing mount can only be saved from here; the combined button is not built when
        // editing.
        QVERIFY(!child<QPushButton>(&edit, "mountSaveAndMount"));
        QCOMPARE(awaitTask(edit._determineMountPoint()), std::optional<QString>(QStringLiteral("D:/Users/me/Photos")));
        child<QLineEdit>(&edit, "targetName")->clear();
        // Without a name there is no mount point: the function returns nullopt and shows the
        // message itself, so a caller has to stop on nullopt.
        QCOMPARE(awaitTask(edit._determineMountPoint()), std::nullopt);
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("Mount folder name is required.")));
    }

    // A failed mount leaves the mount saved; pressing "Save and mount" again with Auto: saves no second one.
    void retriedSaveAndMountSavesOneMount() {
        auto stub = windowsEngine(500);
        stub->select();
        ConnectionController::instance().selected()->setOs(QStringLiteral("windows"));
        awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails());
        awaitTask(MountController::instance().init());
        MountDialog dialog(-1, std::nullopt, &scope);
        QSignalSpy scanned(&dialog, &MountDialog::scanned);
        dialog.QWidget::show();
        QVERIFY(!scanned.isEmpty() || scanned.wait(20000));
        // windowsEngine() sets up no answer that lists remotes, so the entry is put into the list
        // by hand and selected.
        child<QComboBox>(&dialog, "remoteList")->addItem(QStringLiteral("photos"));
        child<QComboBox>(&dialog, "remoteList")->setCurrentIndex(0);
        awaitTask(dialog._handleSaveAndMountAction());
        QTRY_VERIFY2_WITH_TIMEOUT(alerts().join(QString()).contains(QLatin1String("Failed to mount")),
                                  qPrintable(alerts().join(QLatin1String(" | "))), 20000);
        // The first message has to go, or the wait after the second press would be satisfied by it
        // at once.
        closeAlerts();
        QVERIFY(dialog.isVisible());
        // The first press has already saved a mount on Z:. If the retry counted that row as taken,
        // Auto would move on to Y: and a second row would appear; the checks below expect one row,
        // still on Z:.
        awaitTask(dialog._handleSaveAndMountAction());
        QTRY_VERIFY_WITH_TIMEOUT(alerts().join(QString()).contains(QLatin1String("Failed to mount")), 20000);
        const QList<Mount> all = awaitTask(Mount::getAll());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].mountPoint.value().value_or(QString()), QStringLiteral("Z:"));
        // Two requests show that the second press really tried to mount again and did not just
        // stop at the saved row.
        QCOMPARE(stub->requestsTo("mount/mount").size(), 2);
    }

    // An update or a deletion that changes no row is shown as a failure.
    void failedUpdateAndDeleteAreShown() {
        auto stub = windowsEngine();
        stub->select();
        ConnectionController::instance().selected()->setOs(QStringLiteral("windows"));
        awaitTask(MountController::instance().init());
        const QString info = ConnectionController::instance().selectedConnectionInfo();
        const qint64 id = awaitTask(Mount::insert(savedMount(info, "photos", "", "X:", "error")));
        MountDialog edit(-2, id, &scope);
        edit.QWidget::show();
        QTRY_VERIFY_WITH_TIMEOUT(!edit.isLoading(), 20000);
        // The dialog has loaded the row and still holds its id, so the update that follows matches
        // no row.
        QVERIFY(awaitTask(Mount::delete_(id)));  // gone under the dialog
        awaitTask(edit._handleSaveAction());
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("Failed to update mount config")));
        QVERIFY(edit.isVisible());
        closeAlerts();

        MountManagerDlg manager(&scope);
        manager.QWidget::show();
        QTRY_VERIFY(!manager.isLoading());
        QVERIFY(child<QLabel>(&manager, "noSavedMounts"));
        // The manager's list is empty by now, so the entry is built by hand with the id of the
        // deleted row.
        Mount ghost = savedMount(info, "photos", "", "X:");
        ghost.id.set(id);
        // Not awaited yet: the task waits for an answer to its question, and that answer is only
        // given by the click below. Awaiting it here would block the test.
        auto del = manager._handleDeleteSavedConfig(ghost);
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("Are you sure you want to delete the mount config?")));
        // Clicks any visible button with the text "Delete". That is the one in the question, since
        // a manager without rows has no delete button of its own.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->isVisible() && b->text() == QLatin1String("Delete")) b->click();
        awaitTask(std::move(del));
        QTRY_VERIFY(alerts().join(QString()).contains(QLatin1String("Failed to delete mount config")));
        QVERIFY(!alerts().join(QString()).contains(QLatin1String("Mount config deleted")));
    }

    // An empty path leaves out the colon as well, giving "photos -> X:", while "/a" gives
    // "photos:/a". A missing mount point is written as N/A.
    void rowsOfTheManager_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty path") << "" << "X:" << "photos -> X:";
        QTest::newRow("no mount point") << "/a" << "" << "photos:/a -> N/A";
    }
    void rowsOfTheManager() {
        QFETCH(QString, path);
        QFETCH(QString, point);
        QFETCH(QString, line);
        Mount m = savedMount("c", "photos", path, point);
        // Sets the field to null, so that the row stands for a mount without a mount point and not
        // for one with an empty text.
        if (point.isEmpty()) m.mountPoint.setNull();
        QCOMPARE(MountManagerDlg::mainLine(m), line);
    }

    // Despite its name, formatBytesToMegabytes changes unit with size: 1073741824 is 1024 cubed
    // and gives "1.00 GB", while 104857600 gives "100.00 MB". Empty input gives empty text. For
    // minutes, 3600000000000 divided by 60000000000 is 60.00, and text that is not a number, such
    // as "1h", counts as zero.
    void optionTexts() {
        QCOMPARE(MountDialog::formatBytesToMegabytes("1073741824"), QStringLiteral("1.00 GB"));
        QCOMPARE(MountDialog::formatBytesToMegabytes(QString::number(100 * 1048576)), QStringLiteral("100.00 MB"));
        QCOMPARE(MountDialog::formatBytesToMegabytes(""), QString());
        QCOMPARE(MountDialog::formatNanosecondsToMinutes("3600000000000"), QStringLiteral("60.00"));
        QCOMPARE(MountDialog::formatNanosecondsToMinutes("1h"), QStringLiteral("0.00"));
    }
};

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestMountScreens)
#include "test_mount_screens.moc"
