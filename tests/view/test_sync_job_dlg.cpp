// The job wizard through its real widgets, with a real database file and the real engine over temporary
// folders: presets from the explorer panels, the steps and their buttons, the job name, the storage checks,
// the advanced and filtering steps, the schedule editor, saving new and edited jobs with their destinations,
// Save to Jobs, Run of a standalone sync, and dry runs of the wizard's job.
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include "base/state_scope.h"
#include "l10n/localization_scope.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/job_runner.h"
#include "controller/provider/job_status_provider.h"
#include "db/history.h"
#include "db/job.h"
#include "model/job_config.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "support/file_tree.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/ui/dlg_util.h"
#include "util/user_notice.h"
#include "app_views.h"
#include "view/folder_pickers/browse_remote_folder_dialog.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/jobs/dry_run_sync_dialog.h"
#include "view/jobs/scheduling_widget.h"
#include "view/jobs/sync_job_dlg/sync_job_dlg.h"

using namespace test_support;
using namespace std::chrono_literals;

using Panels = QList<std::pair<QString, QString>>;
// Lets the alias travel through QVariant, which QTest::addColumn and QFETCH need for the panel
// lists. The macro must stand at global scope, and the alias keeps the comma of std::pair out of
// the macro's argument.
Q_DECLARE_METATYPE(Panels)

namespace {
// Every text shown by a visible label of the application's windows and dialogs.
QStringList shownTexts() {
    QStringList out;
    // allWidgets() covers all windows of the process, so a message box is found whatever its
    // parent is. isVisible() is false for a label inside a hidden window or a hidden step, which
    // keeps stale texts out of the result.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible()) out << l->text();
    return out;
}
// A match on part of a label is enough, so callers can pass a fragment such as " 03:00". Only
// labels are searched: text on a button or in an edit field is not found here.
bool shows(const QString& text) {
    for (const QString& t : shownTexts())
        if (t.contains(text)) return true;
    return false;
}
// The same object name can occur several times, as "selectButton" does in the storage rows, so the
// first one not hidden within w wins. When none is visible, the first hidden one is returned,
// which lets a test assert that a button is hidden. The result is null when no child has the name
// and type.
template <class T>
T* child(QWidget* w, const QString& name) {
    for (T* c : w->findChildren<T*>(name))
        if (c->isVisibleTo(w)) return c;
    return w->findChild<T*>(name);
}
void click(QWidget* w, const QString& name) {
    auto* b = child<QAbstractButton>(w, name);
    // A missing button fails the test but returns from this helper alone; the calling test
    // function carries on with its next line.
    QVERIFY2(b, qPrintable(name));
    // click() also works on a button whose step is not on screen and does nothing on a disabled
    // one. Tests that care where a press lands use QTest::mouseClick instead.
    b->click();
}
// Child rows can carry the title of their main job, so the search demands the stored text "false"
// and skips a row where the flag is unset. Without a match it returns an empty Job, which callers
// recognise by its missing id.
Job storedJob(const QString& title) {
    for (const Job& j : awaitTask(Job::getAll()))
        if (j.title.valueOr("") == title && j.isChildJob.valueOr("") == "false") return j;
    return Job();
}
// The wizard and the dry run are spared, so a test can dismiss a message and keep working in the
// dialog beneath it. The short wait lets the event loop handle what the rejections left pending.
void closeAlerts() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d && d->isVisible() && !qobject_cast<SyncJobDlg*>(d) && !qobject_cast<DryRunSyncDialog*>(d))
            d->reject();
    QTest::qWait(20);
}
}  // namespace

// The engine is started once and shared, while the database folder, the state scope, the parent
// window and the folder tree under root are made afresh before each test function and each of its
// data rows. The wizard reaches the outside through SyncJobDlg::hooks(), which are static:
// initTestCase() binds them to panels and picks, so a test steers the wizard by changing those two
// members before it opens or clicks. A test that replaces a hook has to put it back.
class TestSyncJobDlg : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Members are destroyed in reverse order, so the window goes before the scope its dialogs were
    // given, and the scope before the database folder. cleanup() resets them in the same sequence.
    std::unique_ptr<db_fixture::Folder> folder;
    std::unique_ptr<StateScope> scope;
    std::unique_ptr<QWidget> window;
    // An absolute folder named after the running test function. The rows of a data-driven test
    // share it, since the name does not include the row. Tests write root.mid(1) where they want
    // the same path without its leading "/".
    QString root;
    // What the explorer panels show, and the folders the picker hands back in turn.
    Panels panels;
    // Answers are taken from the front, one per opened picker, so a test queues them before
    // clicking. An empty list after a click is also the sign that the picker has been asked.
    QList<std::optional<FileItem>> picks;

    SyncJobDlg* open(SyncJobDlg::ShowOptions options) {
        SyncJobDlg* d = SyncJobDlg::show(window.get(), scope.get(), std::move(options));
        // QVERIFY expands to a plain return, which does not compile in a function returning a
        // pointer, hence the lambda around it. A wizard that does not appear is reported as a
        // failure, and its pointer is still returned.
        [&] { QVERIFY(waitUntil([&] { return d->isVisible(); })); }();
        return d;
    }
    static FileItem folderItem(const QString& remote, const QString& path) {
        FileItem f;
        f.Remote = remote;
        f.Path = path;
        f.IsDir = true;
        return f;
    }
    // Queued jobs count as well as active ones: a job waiting for its turn would otherwise look
    // like the end of all work, and cleanup() would remove the database before the job had
    // started.
    bool idle() {
        JobStatusNotifier* h = scope->read(jobStatusProvider);
        return h->activeJobCount() == 0 && h->queuedJobCount() == 0;
    }

  private slots:
    void initTestCase() {
        // Must come before anything asks for a standard path, so that settings and data go to Qt's
        // test locations and not to those of the user running the tests.
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
        // Shortens the status notifier's intervals to milliseconds, so that waits for a started or
        // finished job end soon after the engine is done.
        JobStatusNotifier::setTimingsForTests({.queueInterval = 50ms,
                                               .fastPoll = 50ms,
                                               .slowPoll = 50ms,
                                               .statusInterval = 100ms,
                                               .publishDelay = 300ms,
                                               .removePathDelay = 10ms});
        // The hooks capture this and read panels at the moment of the call, so a test may replace
        // the list right up to the point where it creates a dialog.
        SyncJobDlg::hooks().panelCount = [this] { return int(panels.size()); };
        SyncJobDlg::hooks().currentRemoteAndPath = [this](int i) {
            // An index beyond the list yields two empty strings, the same answer as a panel
            // without a tab, which the "no tab on the destination" row spells out.
            return i < panels.size() ? panels[i] : std::pair<QString, QString>{};
        };
        SyncJobDlg::hooks().pickFolder =
            [this](QWidget*, QString, std::optional<QString>) -> QCoro::Task<std::optional<FileItem>> {
            // There is no co_await in the body, so the folder is taken from the queue during the
            // call itself. With an empty queue the answer is nullopt, meaning that no folder was
            // chosen.
            co_return picks.isEmpty() ? std::nullopt : picks.takeFirst();
        };
    }
    void init() {
        folder = std::make_unique<db_fixture::Folder>();
        app_wiring::resetForTests();
        // Repeated for each test because cancellingADryRun() selects a stub in the engine's place;
        // a check failing there would return before the real engine is selected again.
        engine.select();
        awaitTask(jobGroupManager().removeAllJobGroupInfos());
        scope = std::make_unique<StateScope>();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        root = engine.dataDir() + "/" + QString(QTest::currentTestFunction());
        // Clears what an earlier data row of the same function, or an earlier run of the program,
        // left behind. The destination must start out empty, since several tests compare its
        // complete tree.
        QDir(root).removeRecursively();
        // The two files hold 5 and 1000 bytes. The dry run test relies on both the count and the
        // sum: "2/2" files and "1005 B".
        RcloneEngine::writeFile(root + "/src/a.txt", "alpha");
        RcloneEngine::writeFile(root + "/src/sub/b.txt", QByteArray(1000, 'b'));
        // The first path is written without its leading "/" and the second with it, so both
        // spellings pass through the presets in any test that keeps these panels.
        panels = {{"/", root.mid(1) + "/src"}, {"/", root + "/dst"}};
        picks.clear();
    }
    void cleanup() {
        closeAlerts();
        // Runs started by the test may still be using the database and the folders. They have to
        // end before the resets below take the scope and the database folder away.
        QVERIFY(waitUntil([&] { return idle(); }, 30000));
        QTest::qWait(100);
        // Window first, because the dialogs opened on it were given the scope's pointer; then the
        // scope; and the database folder last, when nothing is left to use it.
        window.reset();
        scope.reset();
        folder.reset();
    }

    // A new job from two panels, saved without changes: one row with the defaults of the document.
    void aNewJobIsSavedWithTheDefaults() {
        int refreshed = 0;
        SyncJobDlg* d = open({.refreshJobs = [&refreshed] { ++refreshed; }});
        QCOMPARE(d->stepCount(), 4);
        QCOMPARE(d->config().source, std::optional<QString>("/"));
        QCOMPARE(d->config().sourcePath, root + "/src");  // a leading "/" was added
        QCOMPARE(d->config().targetPath, root + "/dst");
        QVERIFY(d->nameField()->text().startsWith("Job_"));
        d->nameField()->setText("Nightly");
        // Three presses lead from step 1 to step 4, where the save button takes the place of the
        // next button.
        click(d, "nextButton");
        click(d, "nextButton");
        click(d, "nextButton");
        QCOMPARE(d->currentStep(), 4);
        QVERIFY(child<QPushButton>(d, "saveButton")->isVisible());
        // The wizard is deleted after a successful save, which sets the QPointer to null. Waiting
        // for that proves that the save went through, and d must not be touched afterwards.
        QPointer<SyncJobDlg> guard(d);
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        // The callback has to run exactly once for a save, neither skipped nor repeated by the
        // closing of the dialog.
        QCOMPARE(refreshed, 1);
        const Job job = storedJob("Nightly");
        QVERIFY(job.id.value());
        QCOMPARE(job.type.valueOr(0), qint64(7));
        QCOMPARE(job.srcRemote.valueOr(""), QString("/"));
        QCOMPARE(job.dstPath.valueOr(""), root + "/dst");
        // No further destination was added, so the list is stored as an empty array and not left
        // unset.
        QCOMPARE(job.anotherAddTargetList.valueOr(""), QString("[]"));
        QCOMPARE(job.connectionName.value(),
                 std::optional<QString>(ConnectionController::instance().selected()->displayName));
        QVERIFY(QDateTime::fromString(job.created.valueOr(""), "yyyy-MM-dd HH:mm:ss").isValid());
        const Json doc = parseJson(job.configJson.valueOr(""));
        QStringList keys;
        // Collects the keys in document order. The checks on the first and the last key hold only
        // while the JSON type keeps insertion order: sorted by name, "source" could not precede
        // "checkSumEnabled".
        for (auto it = doc.begin(); it != doc.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys.size(), 27);
        QCOMPARE(keys.first(), QString("source"));
        QCOMPARE(keys.last(), QString("months"));
        QVERIFY(doc["transfers"] == 4 && doc["multiThreadStreams"] == 4 && doc["numEqualityCheckers"] == 8 &&
                doc["retries"] == 3);
        // excludeRules lists the user's own patterns, none here, while excludeRulesEnabled lists
        // the patterns switched on, which for a new job are the ten built-in ones. theFilterTree()
        // builds on the same split.
        QVERIFY(doc["excludeRules"] == Json::array());
        QCOMPARE(doc["excludeRulesEnabled"].size(), std::size_t(10));
        QVERIFY(doc["excludeRulesEnabled"][0] == "*.gdoc" && doc["excludeRulesEnabled"][9] == "*.webdoc");
        // The saved job runs on the engine.
        QVERIFY(job_run::runSync(job, scope.get()));
        // fileTree() lists folders with a trailing "/", so the comparison also proves that nothing
        // else was written to the destination.
        QVERIFY(waitUntil(
            [&] {
                return fileTree(root + "/dst") == QStringList{"a.txt", "sub/", "sub/b.txt"};
            },
            30000));
    }

    void presetsFromThePanels_data() {
        QTest::addColumn<int>("panelIndex");
        QTest::addColumn<Panels>("shown");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("targetPath");
        // The wizard is opened from panel 1, so "s3:" becomes the source and the other panel,
        // "gd:", the destination. Remote names lose their trailing colon on the way, while the
        // local "C:/" and "/" in the rows below stay as they are.
        QTest::newRow("from panel 1") << 1 << Panels{{"gd:", "a"}, {"s3:", "b"}} << "s3"
                                      << "gd"
                                      << "a";
        // Without a second panel the destination falls back to the same remote and path as the
        // source.
        QTest::newRow("one panel") << 0 << Panels{{"gd:", "a"}} << "gd"
                                   << "gd"
                                   << "a";
        // A one-way sync deletes at its destination: a root is never offered as one.
        QTest::newRow("no tab on the destination") << 0 << Panels{{"C:/", "x"}, {"", ""}} << "C:/"
                                                   << "none"
                                                   << "";
        QTest::newRow("local root on the other side") << 0 << Panels{{"/", "home/a"}, {"/", ""}} << "/"
                                                      << "none"
                                                      << "";
        QTest::newRow("remote root on the other side") << 0 << Panels{{"gd:", "a"}, {"s3:", "/"}} << "gd"
                                                       << "none"
                                                       << "";
    }
    void presetsFromThePanels() {
        QFETCH(int, panelIndex);
        QFETCH(Panels, shown);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, targetPath);
        panels = shown;
        // The dialog is never shown: the presets are already in config() once the constructor
        // returns.
        SyncJobDlg d(scope.get(), {.dlgType = SyncJobDlgType::standalone, .panelIndex = panelIndex});
        QCOMPARE(d.config().source.value_or("none"), source);
        // "none" marks an optional without a value. A remote that was set but empty would come out
        // as an empty string, so the two cases stay distinct.
        QCOMPARE(d.config().target.value_or("none"), target);
        QCOMPARE(d.config().targetPath, targetPath);
        if (source == "C:/") {
            // The panel's path "x" is kept as "/x", yet the row reads "C:/x": remote and path are
            // joined with one slash, not two.
            QCOMPARE(d.config().sourcePath, QString("/x"));
            QVERIFY(child<QLabel>(&d, "storageText")->text().startsWith("C:/x"));
        }
    }

    void theStepsAndTheirButtons() {
        SyncJobDlg standalone(scope.get(), {.dlgType = SyncJobDlgType::standalone});
        standalone.show();
        // The standalone wizard lacks the schedule step, so its run button already appears on step
        // 3, where a wizard for a stored job still offers the next button.
        QCOMPARE(standalone.stepCount(), 3);
        QVERIFY(!standalone.findChild<QWidget*>("stepIndicator4"));
        QVERIFY(child<QPushButton>(&standalone, "saveToJobsButton")->isVisible());
        click(&standalone, "nextButton");
        click(&standalone, "nextButton");
        QVERIFY(standalone.visitedStep(2) && standalone.visitedStep(3));
        QVERIFY(child<QPushButton>(&standalone, "runButton")->isVisible());
        // The save button exists and is hidden here; child() finds no visible one and falls back
        // to it. Were the button not created at all, the lookup would return null.
        QVERIFY(!child<QPushButton>(&standalone, "saveButton")->isVisible());
        QVERIFY(!child<QPushButton>(&standalone, "nextButton")->isVisible());

        SyncJobDlg add(scope.get(), {});
        add.show();
        click(&add, "previousButton");  // nothing on step 1
        QCOMPARE(add.currentStep(), 1);
        click(&add, "nextButton");
        click(&add, "nextButton");
        click(&add, "nextButton");
        QVERIFY(!add.visitedStep(4));  // left unmarked until tapped
        click(&add, "previousButton");
        QCOMPARE(add.currentStep(), 3);
        SyncJobDlg tap(scope.get(), {});
        tap.show();
        auto* entry = tap.findChild<QWidget*>("stepIndicator4");
        // The step indicator is looked up as a plain widget, so it needs a real mouse press. The
        // tap jumps from step 1 straight to step 4 and marks it as visited, unlike arriving there
        // with the next button.
        QTest::mouseClick(entry, Qt::LeftButton);
        QCOMPARE(tap.currentStep(), 4);
        QVERIFY(tap.visitedStep(4));
        QVERIFY(child<QPushButton>(&tap, "saveButton")->isVisible());
    }

    // What the filter keeps of a name typed or pasted into the field: a name of one line, without tabs.
    void theJobNameFilter_data() {
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        // The dot and the slash are dropped one by one, while the space, the digit and the
        // parentheses stay. The characters around a dropped one close up: "job.(1)" becomes
        // "job(1)".
        QTest::newRow("typed") << false << "My job.(1)/x" << "My job(1)x";
        // The limit is 80 characters: the 81st key press is refused and the text before it stays.
        QTest::newRow("typed, 81 characters") << false << QString(81, 'a') << QString(80, 'a');
        // The "ü" is dropped but the space before it is not, so the expected text ends in a space.
        QTest::newRow("pasted") << true << "Nightly.backup/(2) ü" << "Nightlybackup(2) ";
        QTest::newRow("pasted with tabs") << true << "Nightly\tbackup\t(2)" << "Nightlybackup(2)";
        // Line breaks, "\r\n" included, vanish without a space in their place, while the real
        // space before "x" is kept. Hence "backup(2) x".
        QTest::newRow("pasted lines") << true << "Nightly\nbackup\r\n(2) x\n" << "Nightlybackup(2) x";
    }
    void theJobNameFilter() {
        QFETCH(bool, pasted);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        SyncJobDlg d(scope.get(), {});
        d.show();
        QLineEdit* name = d.nameField();
        name->clear();
        if (pasted) {
            QApplication::clipboard()->setText(input);
            d.activateWindow();
            // A key sent to the window is passed on to its focus widget. The window therefore has
            // to be active and the field focused before Ctrl+V is sent, or the paste would not
            // reach the field.
            QVERIFY(QTest::qWaitForWindowActive(&d));
            name->setFocus();
            QTest::keyClick(d.windowHandle(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(name, input);
        }
        QCOMPARE(name->text(), kept);
    }

    void savingRefusesBadNamesAndBadFolders() {
        Job taken;
        taken.title.set("Taken");
        // The row holding the title is a child job on purpose: a name counts as taken even when no
        // main job carries it.
        taken.isChildJob.set("true");
        awaitTask(Job::insert(taken));
        SyncJobDlg* d = open({});
        // Presses save, waits for the expected message, closes it and checks that the wizard is
        // still open. It leaves the wizard's settings alone, so the cases below build on each
        // other and their order matters.
        const auto trySave = [&](const QString& expected) {
            click(d, "saveButton");
            QVERIFY2(waitUntil([&] { return shows(expected); }), qPrintable(expected));
            closeAlerts();
            QVERIFY(d->isVisible());
        };
        d->goToStep(4);
        d->nameField()->setText("Taken");
        trySave("Job name already exists. Please enter a different job name.");
        d->nameField()->setText("");
        trySave("Job name cannot be empty. Please enter a job name.");
        d->nameField()->setText("Good");
        picks = {folderItem("/", root.mid(1) + "/src")};
        d->goToStep(1);
        click(d, "selectButton");  // the destination row's... the first Select is the source's
        QVERIFY(waitUntil([&] { return picks.isEmpty(); }));
        // Source chosen again as itself; now the destination equals it.
        picks = {folderItem("/", root.mid(1) + "/src/")};
        d->findChild<QWidget*>("destinationRow")->findChild<QPushButton*>("selectButton")->click();
        QVERIFY(waitUntil([&] { return d->config().targetPath == root + "/src/"; }));
        d->goToStep(4);
        trySave("is the source itself");
        // Bidirectional: a destination inside the source.
        picks = {folderItem("/", root.mid(1) + "/src/sub")};
        d->findChild<QWidget*>("destinationRow")->findChild<QPushButton*>("selectButton")->click();
        QVERIFY(waitUntil([&] { return d->config().targetPath == root + "/src/sub"; }));
        // Chosen after the folder is in place, because the message expected next is the one for
        // nested folders in a two-way sync. "/src/sub" lies inside "/src".
        child<QRadioButton>(d, "bidirection")->click();
        trySave("cannot lie one inside the other");
        // The single row is the one inserted at the start, so none of the four refused saves has
        // left anything in the table.
        QCOMPARE(awaitTask(Job::getAll()).size(), 1);
        // Another capitalisation of a taken title is another title: saved.
        picks = {folderItem("/", root.mid(1) + "/dst")};
        d->findChild<QWidget*>("destinationRow")->findChild<QPushButton*>("selectButton")->click();
        QVERIFY(waitUntil([&] { return d->config().targetPath == root + "/dst"; }));
        d->nameField()->setText("taken");
        QPointer<SyncJobDlg> guard(d);
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        QVERIFY(storedJob("taken").id.value());
        QCOMPARE(awaitTask(Job::getAll()).size(), 2);
    }

    // Further destinations and the bidirectional mode exclude each other. One added destination
    // disables the radio button, and choosing bidirectional disables the button that adds
    // destinations, so neither order of clicks leads to both.
    void destinationsAndDirection() {
        SyncJobDlg* d = open({.dlgType = SyncJobDlgType::standalone});
        auto* bidi = child<QRadioButton>(d, "bidirection");
        picks = {folderItem("/", root.mid(1) + "/dst2")};
        click(d, "addDestinationButton");
        QVERIFY(waitUntil([&] { return d->additionalDestinations().size() == 1; }));
        QCOMPARE(d->additionalDestinations()[0].path, root + "/dst2");
        QVERIFY(!bidi->isEnabled());
        // An empty remote adds nothing.
        picks = {folderItem("", "x")};
        click(d, "addDestinationButton");
        QVERIFY(waitUntil([&] { return picks.isEmpty(); }));
        // picks is empty as soon as the picker answers, which can be before the wizard has dealt
        // with the answer. The pause gives a wrongly added destination time to show up.
        QTest::qWait(20);
        QCOMPARE(d->additionalDestinations().size(), 1);
        // "destinationRow0" is the first further destination; the main one is "destinationRow",
        // without a number.
        d->findChild<QWidget*>("destinationRow0")->findChild<QPushButton*>("removeButton")->click();
        QVERIFY(waitUntil([&] { return d->additionalDestinations().isEmpty(); }));
        QVERIFY(bidi->isEnabled());
        bidi->click();
        QVERIFY(!child<QPushButton>(d, "addDestinationButton")->isEnabled());
        QVERIFY(child<QLabel>(d, "storageNotice")->text().startsWith("* Bisync"));
        d->goToStep(2);
        QVERIFY(child<QCheckBox>(d, "resync")->isVisible() && child<QCheckBox>(d, "force")->isVisible());
        child<QRadioButton>(d, "oneWay")->click();
        // resync exists in both modes and is merely hidden for a one-way sync. The lookup falls
        // back to the hidden check box, and isVisibleTo() then reports its state.
        QVERIFY(!child<QCheckBox>(d, "resync")->isVisibleTo(d));
    }

    void theAdvancedSettings() {
        SyncJobDlg d(scope.get(), {});
        d.show();
        d.goToStep(2);
        auto* transfers = child<QLineEdit>(&d, "transfers");
        // The arrows of the number fields share their object names, so they are looked up in the
        // row that holds this field.
        QWidget* row = transfers->parentWidget();
        transfers->setText("64");
        row->findChild<QPushButton*>("upArrow")->click();
        QCOMPARE(transfers->text(), QString("65"));
        transfers->setText("abc");
        row->findChild<QPushButton*>("downArrow")->click();
        // The arrow leaves a text that is not a number untouched instead of replacing it with a
        // value of its own. With a number it moves by one, as 64 became 65 above.
        QCOMPARE(transfers->text(), QString("abc"));
        // Text that is no number makes building the document throw, so it can neither be stored
        // nor silently replaced by a default.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, d.buildConfigJson());
        child<QRadioButton>(&d, "bidirection")->click();
        child<QCheckBox>(&d, "checkSum")->click();
        child<QCheckBox>(&d, "resync")->click();
        child<QCheckBox>(&d, "force")->click();
        // Restoring resets the number fields and the checksum option, here "abc" to 4 and the box
        // to unchecked. The direction, resync and force stay as chosen, which the checks below pin
        // down.
        click(&d, "restoreDefault");
        QCOMPARE(transfers->text(), QString("4"));
        const JobConfig c = JobConfig::fromJson(d.buildConfigJson());
        QVERIFY(!c.checkSumEnabled && c.resyncEnabled && c.forceSync);
        QCOMPARE(c.syncDirection, 1);
    }

    void theFilterTree() {
        SyncJobDlg d(scope.get(), {});
        d.show();
        d.goToStep(3);
        auto* add = child<QLineEdit>(&d, "addPattern");
        // Four inputs leave two patterns. "  *.iso " is trimmed, the second "*.iso" is a duplicate
        // and the blank text adds nothing. The field is emptied after all of them, refused ones
        // included.
        for (const QString& text :
             {QString("  *.iso "), QString("*.iso"), QString("   "), QString("*.tmp")}) {
            add->setText(text);
            click(&d, "addPatternButton");
            QVERIFY(add->text().isEmpty());
        }
        const QList<FilterTreeNode>& tree = d.filterTree();
        QCOMPARE(tree.last().name, QString("Others"));
        QCOMPARE(tree.last().children.size(), 2);
        QCOMPARE(tree.last().children[0].name, QString("*.iso"));
        // Checking the first custom pattern through the tree's check box.
        auto* view = child<QTreeView>(&d, "filterTree");
        // Row 6 is where the "Others" group with the custom patterns sits. Another group placed
        // before it would shift this index.
        const QModelIndex others = view->model()->index(6, 0);
        QVERIFY(view->isExpanded(others));
        // Goes through the view's model, the way a click on the check box does, so the change has
        // to find its way back into the wizard's own tree to reach the document below.
        view->model()->setData(view->model()->index(0, 0, others), Qt::Checked, Qt::CheckStateRole);
        child<QCheckBox>(&d, "maxSizeEnabled")->click();
        child<QLineEdit>(&d, "maxAge")->setText("2y30d");  // stored as typed while its box is cleared
        const JobConfig c = JobConfig::fromJson(d.buildConfigJson());
        QCOMPARE(c.excludeRules, (QStringList{"*.iso", "*.tmp"}));
        // The ten built-in patterns plus "*.iso", which comes last. "*.tmp" was added but not
        // checked, so it is stored in excludeRules alone.
        QCOMPARE(c.excludeRulesEnabled.size(), 11);
        QCOMPARE(c.excludeRulesEnabled.last(), QString("*.iso"));
        QVERIFY(c.maxSizeEnabled && !c.maxAgeEnabled);
        QCOMPARE(c.maxAge, QString("2y30d"));
    }

    void theScheduleEditor() {
        SyncJobDlg* d = open({});
        d->nameField()->setText("Timed");
        d->goToStep(4);
        auto* box = child<QCheckBox>(d, "schedulingEnabled");
        auto* simulate = child<QPushButton>(d, "schedulingSimulate");
        QVERIFY(!simulate->isEnabled());
        auto* minute = child<QLineEdit>(d, "scheduleField0");
        auto* hour = child<QLineEdit>(d, "scheduleField1");
        // While typing, the field keeps its previous text where the field's rules refuse the new one.
        for (const auto& [typed, kept] : {std::pair{"99", "9"}, std::pair{"61-", "6-"}, std::pair{"5,,1", "5,1"},
                                          std::pair{"1-5/0", "1-5/"}}) {
            minute->clear();
            QTest::keyClicks(minute, typed);
            QCOMPARE(minute->text(), QString(kept));
        }
        minute->clear();
        QTest::keyClicks(minute, "5-");  // still being typed
        QCOMPARE(minute->text(), QString("5-"));
        box->click();
        QVERIFY(simulate->isEnabled());
        hour->setText("2");
        // A half-typed "5-" is allowed while typing but not when saving: the wizard stays open,
        // names the text and stores nothing.
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return shows("\"5-\" is not a valid value"); }));
        closeAlerts();
        QCOMPARE(minute->text(), QString("5-"));  // not emptied into every minute
        QVERIFY(!storedJob("Timed").id.value());
        // A text that reaches the field otherwise is checked by the same rules: an empty item is refused.
        for (const char* bad : {"5,,10", "61-62", "1-5/0"}) {
            // setText() goes past the check of single key presses, so these texts stand in the
            // field in full and have to be caught at saving.
            minute->setText(bad);
            click(d, "saveButton");
            QVERIFY2(waitUntil([&] { return shows(QStringLiteral("\"%1\" is not a valid value").arg(bad)); }), bad);
            closeAlerts();
        }
        QVERIFY(!storedJob("Timed").id.value());
        // A list mixing the three forms: 1 stands alone, 3-5 gives 3, 4 and 5, and 10-20/5 gives
        // 10, 15 and 20. These are the seven minutes that the simulated first run is checked
        // against.
        minute->setText("1,3-5,10-20/5");
        simulate->click();
        auto* preview = d->findChild<SchedulingWidget*>()->preview();
        // The table is filled some time after the click, so the test waits for a text in its first
        // row before reading the date.
        QVERIFY(waitUntil([&] { return !preview->runTable()->item(0, 1)->text().isEmpty(); }));
        const QDateTime first =
            QDateTime::fromString(preview->runTable()->item(0, 1)->text(), "yyyy-MM-dd HH:mm");
        QCOMPARE(first.time().hour(), 2);
        QVERIFY(QList<int>({1, 3, 4, 5, 10, 15, 20}).contains(first.time().minute()));
        QPointer<SyncJobDlg> guard(d);
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        const JobConfig c = JobConfig::fromJson(storedJob("Timed").configJson.valueOr(""));
        QVERIFY(c.enableScheduling);
        // The fields are stored as they were typed; the list is not expanded into single minutes.
        QCOMPARE(c.minutes, QString("1,3-5,10-20/5"));
        QCOMPARE(c.hours, QString("2"));
    }

    // Saving the schedule of a bidirectional job that has had no successful run asks, before the first
    // scheduled minute, for the run with --resync that its first run needs: "Later" runs nothing, and the
    // question comes again at the next save; "Run with --resync now" runs it, and the job then has its base.
    void savingABidirectionalScheduleOffersTheFirstResync_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("asked");
        // The order of the answers matters: the first must be the one that runs nothing and the
        // last the one that starts the run, because the loop below treats the first one
        // differently.
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("English") << "en" << "\"Both ways\" syncs both ways and has had no successful run yet."
                                 << QStringList{"Later", "Run with --resync now"};
        QTest::newRow("German") << "de" << "„Both ways“ synchronisiert in beide Richtungen und hatte noch keinen erfolgreichen Lauf."
                                << QStringList{"Später", "Jetzt mit --resync ausführen"};
    }
    void savingABidirectionalScheduleOffersTheFirstResync() {
        QFETCH(QString, language);
        QFETCH(QString, asked);
        QFETCH(QStringList, answers);
        LocalizationScope::instance().setLocale(AppLocale(language));
        // Runs on every way out, including a failed check that returns early. The other tests
        // compare English texts and would otherwise fail after the German row.
        const auto english = qScopeGuard([] { LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en"))); });
        // Gives the destination a file the source lacks. The last check finds a.txt at the
        // destination and b.txt at the source, which proves that files went both ways.
        RcloneEngine::writeFile(root + "/dst/b.txt", "beta");
        // Returns a bool because a QVERIFY in here would leave just the lambda. It stops right
        // after the press, since the press may close a dialog and leave the rest of the widget
        // list out of date.
        const auto pressButton = [](const QString& label) {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isVisible() && b->text() == label) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return true;
                }
            return false;
        };
        // A negative id marks the first pass, which creates the job. The second pass opens the
        // stored row for editing and saves it unchanged, which must bring the question up again.
        qint64 id = -1;
        for (const QString& answer : answers) {
            SyncJobDlg* d = id < 0 ? open({}) : open({.dlgType = SyncJobDlgType::edit, .job = awaitTask(Job::get(id))});
            if (id < 0) {
                d->nameField()->setText("Both ways");
                // At the box or the button itself, where a press takes it.
                auto* both = child<QRadioButton>(d, "bidirection");
                QTest::mouseClick(both, Qt::LeftButton, {}, QPoint(8, both->height() / 2));
                QVERIFY(both->isChecked());
                d->goToStep(4);
                auto* scheduled = child<QCheckBox>(d, "schedulingEnabled");
                QTest::mouseClick(scheduled, Qt::LeftButton, {}, QPoint(8, scheduled->height() / 2));
                QVERIFY(scheduled->isChecked());
                // Minute 0 and hour 3 are the source of the " 03:00" that the question has to
                // mention further down.
                child<QLineEdit>(d, "scheduleField0")->setText("0");
                child<QLineEdit>(d, "scheduleField1")->setText("3");
            } else {
                d->goToStep(4);
            }
            QPointer<SyncJobDlg> guard(d);
            QTest::mouseClick(child<QPushButton>(d, "saveButton"), Qt::LeftButton);
            QVERIFY(waitUntil([&] { return !guard; }));
            id = *storedJob("Both ways").id.value();
            // The wizard is already gone at this point, so the question is a window of its own.
            // Both fragments must be on screen, though not necessarily in the same label.
            QVERIFY2(waitUntil([&] { return shows(asked) && shows(" 03:00"); }), qPrintable(shownTexts().join(" | ")));
            // Pictures of the question are written when the environment variable names a folder,
            // and for the German row alone. The checks do not depend on them.
            if (const QString shots = qEnvironmentVariable("TIDEWELL_SHOTS"); !shots.isEmpty() && language == "de") {
                window->resize(1024, 768);
                QTest::qWait(200);
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->inherits("QDialog"))
                        w->grab().save(shots + "/first_resync_question_" + language + ".png");
            }
            QVERIFY(pressButton(answer));
            QVERIFY(waitUntil([&] { return !shows(asked); }));
            if (answer == answers.first()) {
                // Shows that something did not happen, so it has to wait a while: a run started in
                // spite of "Later" would get its history row in this time.
                QTest::qWait(500);
                QVERIFY(awaitTask(History::getHistoryOfJob(id)).isEmpty());
            }
        }
        QVERIFY(waitUntil([&] {
            // A row can exist before the run has finished, so the wait is for the status
            // "completed" and not just for a row.
            const QList<History> rows = awaitTask(History::getHistoryOfJob(id));
            return !rows.isEmpty() && rows.first().status.valueOr("") == "completed";
        }, 30000));
        QVERIFY(QFile::exists(root + "/dst/a.txt") && QFile::exists(root + "/src/b.txt"));
    }

    // An edited job with two destinations: saved again with its name, new child rows carry the history, the
    // creation date stays.
    void editingAJobWithTwoDestinations() {
        JobConfig cfg;
        cfg.source = "/";
        cfg.sourcePath = root + "/src";
        cfg.target = "/";
        cfg.targetPath = root + "/dst";
        cfg.excludeRules = {"*.iso", "*.tmp"};
        // Of the two custom patterns one is enabled and no built-in one is. The "Others" group is
        // therefore partly checked, and saving must not switch the defaults back on.
        cfg.excludeRulesEnabled = {"*.iso"};
        // Main and child rows differ just in destination and flag. They share the title, as a main
        // job and its children do in the table.
        const auto row = [&](const QString& dst, bool isChild) {
            Job j;
            j.title.set("Two");
            j.type.set(7);
            j.srcRemote.set("/");
            j.srcPath.set(root + "/src");
            j.dstRemote.set("/");
            j.dstPath.set(dst);
            j.configJson.set(cfg.toJson());
            j.isChildJob.set(isChild ? "true" : "false");
            j.created.set("2020-02-02 02:02:02");
            return j;
        };
        const qint64 mainId = awaitTask(Job::saveWithChildren(
            row(root + "/dst", false),
            {{row(root + "/dst2", true), std::nullopt}, {row(root + "/dst3", true), std::nullopt}}));
        const Job stored = awaitTask(Job::get(mainId));
        const QList<Job> kids = awaitTask(Job::getChildJobs(stored));
        // Each child gets one history entry, written straight into the database file, so that
        // losing or doubling it during the save would show in the counts below.
        db_fixture::runSql(
            folder->file(),
            {QString("INSERT INTO history (jobId, status) VALUES (%1, 'completed')").arg(*kids[0].id.value()),
             QString("INSERT INTO history (jobId, status) VALUES (%1, 'completed')")
                 .arg(*kids[1].id.value())});

        SyncJobDlg* d = open({.dlgType = SyncJobDlgType::edit, .job = stored});
        // The further destinations are read from the database after the wizard has opened. The
        // test must not save before both have arrived.
        QVERIFY(waitUntil([&] { return d->additionalDestinations().size() == 2; }));
        QCOMPARE(d->nameField()->text(), QString("Two"));
        const QList<FilterTreeNode>& tree = d->filterTree();
        QCOMPARE(tree.last().children.size(), 2);
        QVERIFY(tree.last().isPartial);
        QVERIFY(!tree[4].isChecked);  // Google Docs is not stored as enabled
        d->goToStep(4);
        QPointer<SyncJobDlg> guard(d);
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        const Job back = awaitTask(Job::get(mainId));
        QCOMPARE(back.created.valueOr(""), QString("2020-02-02 02:02:02"));
        const QList<Job> now = awaitTask(Job::getChildJobs(back));
        QCOMPARE(now.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // A save replaces the child rows: the ids are new, the parent id is the main job's id
            // as text, and the single history entry of the old row now belongs to the new one in
            // the same position.
            QVERIFY(*now[i].id.value() != *kids[i].id.value());
            QCOMPARE(now[i].parentId.valueOr(""), QString::number(mainId));
            QCOMPARE(awaitTask(History::getHistoryOfJob(*now[i].id.value())).size(), 1);
        }
        const JobConfig saved = JobConfig::fromJson(back.configJson.valueOr(""));
        QCOMPARE(saved.excludeRules, cfg.excludeRules);
        QCOMPARE(saved.excludeRulesEnabled, cfg.excludeRulesEnabled);
        // One main row and two children. The replaced child rows are gone, not left beside the new
        // ones.
        QCOMPARE(awaitTask(Job::getAll()).size(), 3);

        // A job whose destinations cannot all be read is not saved.
        Job broken = back;
        // The list holds child ids, and no row has the id 99999, so only one of the two
        // destinations can be loaded. As a save writes the child rows anew from what the wizard
        // holds, going on would lose the other one.
        broken.anotherAddTargetList.set(QString("[%1,99999]").arg(*now[0].id.value()));
        awaitTask(Job::update(broken));
        SyncJobDlg* e = open({.dlgType = SyncJobDlgType::edit, .job = broken});
        QVERIFY(waitUntil([&] { return e->additionalDestinations().size() == 1; }));
        e->goToStep(4);
        click(e, "saveButton");
        QVERIFY(waitUntil([&] { return shows("Not every destination of this job could be read"); }));
        QCOMPARE(awaitTask(Job::getAll()).size(), 3);
        e->reject();
    }

    // The real folder picker, opened by a storage row's Select button as the user does, on the local disk:
    // it opens at the folder the row shows (written from "/"), the user taps another folder and OK, the row
    // reads that folder from "/", and the job saved with it runs on that folder. A job stored with a local
    // path without its leading "/" opens the picker at the same folder and is saved again as it was stored.
    void theFolderPickerOnTheLocalDisk() {
        const SyncJobDlgHooks kept = SyncJobDlg::hooks();
        app_views::wireViews(scope.get());
        // wireViews() sets the application's own hooks. Just its folder picker is kept; the saved
        // hooks are put back around it, so that the panels still come from this test.
        const auto realPick = SyncJobDlg::hooks().pickFolder;
        SyncJobDlg::hooks() = kept;
        SyncJobDlg::hooks().pickFolder = realPick;
        // Offers a single local root, "/", so the tree does not depend on the drives and places of
        // the machine running the test.
        BrowseRemoteFolderDialog::localRootsSource() = [] {
            return QList<RemoteItemRef>{std::make_shared<RemoteItem>("/", "local", RemoteItem::Args{.isLocal = true})};
        };
        // Both settings are static and would otherwise reach the tests that follow, which expect
        // the picker to answer from picks. The guard also acts when a check fails and returns
        // early.
        const auto restore = qScopeGuard([&] {
            SyncJobDlg::hooks() = kept;
            BrowseRemoteFolderDialog::localRootsSource() = {};
        });
        RcloneEngine::writeFile(root + "/other/c.txt", "gamma");
        // Opens the picker from `row`'s Select button and waits until it has opened along the row's path.
        const auto openPicker = [&](SyncJobDlg* d, const QString& row) -> BrowseRemoteFolderDialog* {
            auto* select = d->findChild<QWidget*>(row)->findChild<QPushButton*>("selectButton");
            QTest::mouseClick(select, Qt::LeftButton, {}, select->rect().center());
            BrowseRemoteFolderDialog* picker = nullptr;
            if (!waitUntil([&] { return (picker = d->findChild<BrowseRemoteFolderDialog*>()) && picker->isVisible(); }))
                return nullptr;
            QSignalSpy opened(picker, &BrowseRemoteFolderDialog::opened);
            // The picker may have finished opening before the spy was connected, and then no
            // further signal comes. A folder already selected therefore counts as opened, and the
            // wait is for the other case. Null tells the caller that the picker did not appear or
            // did not open in time.
            if (!picker->selectedFolder() && !opened.wait(20000)) return nullptr;
            return picker;
        };
        const auto rowText = [](SyncJobDlg* d, const QString& row) {
            // The tool tip carries the complete path, whereas the label's own text is shortened to
            // fit, as the check against elidedText() shows.
            return d->findChild<QWidget*>(row)->findChild<QLabel*>("storageText")->toolTip();
        };

        SyncJobDlg* d = open({});
        d->nameField()->setText("Picked");
        QCOMPARE(rowText(d, "sourceRow"), root + "/src");
        BrowseRemoteFolderDialog* picker = openPicker(d, "sourceRow");
        QVERIFY(picker);
        QVERIFY(picker->selectedFolder());
        QCOMPARE(picker->selectedFolder()->Path, root.mid(1) + "/src");
        FolderTreeView* tree = picker->treeView();
        const QModelIndex other = tree->folderModel()->indexOfPath(root.mid(1) + "/other");
        QVERIFY(other.isValid());
        // Brings the row into the viewport first; a row scrolled out of sight has a rectangle that
        // a mouse press on the viewport cannot hit.
        tree->scrollTo(other);
        const QRect r = tree->visualRect(other);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 20, r.center().y()));
        QCOMPARE(picker->selectedFolder()->Path, root.mid(1) + "/other");
        auto* ok = picker->findChild<QPushButton*>("okButton");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QVERIFY(waitUntil([&] { return d->config().sourcePath == root + "/other"; }));
        QCOMPARE(rowText(d, "sourceRow"), root + "/other");
        QCOMPARE(d->findChild<QWidget*>("sourceRow")->findChild<QLabel*>("storageText")->text(),
                 d->findChild<QWidget*>("sourceRow")->findChild<QLabel*>("storageText")->fontMetrics().elidedText(
                     root + "/other", Qt::ElideRight, 279));
        d->goToStep(4);
        QPointer<SyncJobDlg> guard(d);
        click(d, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        Job job = storedJob("Picked");
        QCOMPARE(job.srcRemote.valueOr(""), QString("/"));
        QCOMPARE(job.srcPath.valueOr(""), root + "/other");
        QCOMPARE(JobConfig::fromJson(job.configJson.valueOr("")).sourcePath, root + "/other");
        QVERIFY(job_run::runSync(job, scope.get()));
        QVERIFY(waitUntil([&] { return fileTree(root + "/dst") == QStringList{"c.txt"}; }, 30000));
        // The run has to be over before the same row is rewritten and opened for editing.
        QVERIFY(waitUntil([&] { return idle(); }, 30000));

        // A document stored with a local path without its leading "/".
        JobConfig cfg = JobConfig::fromJson(job.configJson.valueOr(""));
        cfg.sourcePath = root.mid(1) + "/src";
        job.srcPath.set(cfg.sourcePath);
        job.configJson.set(cfg.toJson());
        awaitTask(Job::update(job));
        SyncJobDlg* e = open({.dlgType = SyncJobDlgType::edit, .job = job});
        QVERIFY(waitUntil([&] { return e->config().sourcePath == root.mid(1) + "/src"; }));
        picker = openPicker(e, "sourceRow");
        QVERIFY(picker);
        QVERIFY(picker->selectedFolder());
        QCOMPARE(picker->selectedFolder()->Path, root.mid(1) + "/src");
        picker->findChild<QPushButton*>("cancelButton")->click();
        QVERIFY(waitUntil([&] { return !picker->isVisible(); }));
        e->goToStep(4);
        guard = e;
        click(e, "saveButton");
        QVERIFY(waitUntil([&] { return !guard; }));
        // The path keeps the form it was stored in. Opening the picker and cancelling it, and then
        // saving, does not add the leading "/".
        QCOMPARE(storedJob("Picked").srcPath.valueOr(""), root.mid(1) + "/src");
    }

    void saveToJobsStoresAStandaloneSync() {
        // Starts at -1, which no stored job has as its id, so the later comparison shows that the
        // hook was called with the new job's id.
        int managerOpened = -1;
        SyncJobDlg::hooks().showJobManager = [&](QWidget*, qint64 id) { managerOpened = int(id); };
        SyncJobDlg* d = open({.dlgType = SyncJobDlgType::standalone});
        click(d, "saveToJobsButton");
        QDialog* nameDialog = nullptr;
        QVERIFY(waitUntil([&] {
            return (nameDialog = d->findChild<QDialog*>("jobNameDialog")) && nameDialog->isVisible();
        }));
        // One title: the dialog's own row, with no system frame above it.
        QVERIFY(nameDialog->windowHandle());
        QVERIFY(nameDialog->windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
        QStringList titles;
        for (QLabel* label : nameDialog->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Job Name")) titles << label->text();
        QCOMPARE(titles.size(), 1);
        // A name pasted with a line break is kept on one line.
        QLineEdit* field = nameDialog->findChild<QLineEdit*>("jobName");
        field->clear();
        QApplication::clipboard()->setText("Kept\n");
        nameDialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(nameDialog));
        field->setFocus();
        QTest::keyClick(nameDialog->windowHandle(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("Kept"));
        QPointer<SyncJobDlg> guard(d);
        // Saving under a name stores the job and closes the wizard as well, not just the small
        // name dialog.
        nameDialog->findChild<QPushButton*>("nameSave")->click();
        QVERIFY2(waitUntil([&] { return !guard; }), qPrintable(shownTexts().join(" | ")));
        const Job job = storedJob("Kept");
        QVERIFY(job.id.value());
        // The manager may be opened only after the wizard is gone, so its call is waited for
        // separately.
        QVERIFY(waitUntil([&] { return managerOpened == int(*job.id.value()); }));
        const JobConfig c = JobConfig::fromJson(job.configJson.valueOr(""));
        QVERIFY(!c.enableScheduling);
        SyncJobDlg::hooks().showJobManager = nullptr;
    }

    void runStartsEveryDestinationAndStoresNothing() {
        SyncJobDlg* d = open({.dlgType = SyncJobDlgType::standalone});
        picks = {folderItem("/", root.mid(1) + "/dst2"), folderItem("/", root.mid(1) + "/dst3")};
        click(d, "addDestinationButton");
        // The second click waits until the first folder has arrived, so the two picks land in
        // order and become two rows.
        QVERIFY(waitUntil([&] { return d->additionalDestinations().size() == 1; }));
        click(d, "addDestinationButton");
        QVERIFY(waitUntil([&] { return d->additionalDestinations().size() == 2; }));
        d->goToStep(3);
        QPointer<SyncJobDlg> guard(d);
        click(d, "runButton");
        // The wizard closes or hides within the click itself and does not wait for the engine. The
        // copies are checked separately below.
        QVERIFY(!guard || !guard->isVisible());
        for (const QString& dst : {QString("/dst"), QString("/dst2"), QString("/dst3")})
            QVERIFY(waitUntil(
                [&] {
                    return fileTree(root + dst) == QStringList{"a.txt", "sub/", "sub/b.txt"};
                },
                30000));
        // Three destinations have been synced, yet the table stays empty: a standalone run leaves
        // no job behind.
        QVERIFY(awaitTask(Job::getAll()).isEmpty());
    }

    // The wizard's dry run of a job with a further destination shows one summary per destination.
    void aDryRunFromTheWizard() {
        // A file that exists at the destination alone, so the first summary has to announce one
        // deletion. The added destination holds no files and announces none.
        RcloneEngine::writeFile(root + "/dst/old.txt", "old");
        SyncJobDlg* d = open({});
        picks = {folderItem("/", root.mid(1) + "/dst2")};
        click(d, "addDestinationButton");
        QVERIFY(waitUntil([&] { return d->additionalDestinations().size() == 1; }));
        click(d, "dryRunButton");
        DryRunSyncDialog* dry = nullptr;
        QVERIFY(waitUntil([&] { return (dry = d->findChild<DryRunSyncDialog*>()) != nullptr; }));
        QVERIFY(waitUntil([&] { return !dry->isRunning(); }, 30000));
        const QList<QStringList> blocks = dry->summaryBlocks();
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[0][0], "On the '" + root + "/dst'");
        // 5 bytes of a.txt and 1000 bytes of sub/b.txt.
        QCOMPARE(blocks[0][1], QString("1005 B will be transferred"));
        QCOMPARE(blocks[0][2], QString("1 file, 0 dirs will be deleted"));
        QCOMPARE(blocks[0][3], QString("2/2(100.0%) files will be transferred"));
        QCOMPARE(blocks[1][2], QString("0 files, 0 dirs will be deleted"));
        QVERIFY(blocks[0][4].startsWith("Elapsed Time: "));
        // Nothing was copied and nothing deleted: the destination still holds just the file put
        // there at the start.
        QCOMPARE(fileTree(root + "/dst"), QStringList{"old.txt"});
        QDialog* details = DryRunSyncDialog::showDetails(dry, {"a.txt:Skipped copy"});
        QVERIFY(waitUntil([&] { return details->isVisible(); }));
        details->reject();
        child<QPushButton>(dry, "dryRunOk")->click();
        QVERIFY(d->isVisible());  // the wizard stays open
        d->reject();
    }

    // An error in the engine's log closes the dry run and shows the messages; the wizard stays open.
    void aDryRunWithAnErrorShowsTheEnginesMessages() {
        // The source folder does not exist, so the engine reports an error instead of a plan.
        panels = {{"/", root + "/missing"}, {"/", root + "/dst"}};
        SyncJobDlg* d = open({});
        click(d, "dryRunButton");
        QVERIFY(waitUntil([&] { return shows("directory not found"); }, 30000));
        // The dry run dialog may be deleted or just hidden by now; either counts as closed.
        QVERIFY(!d->findChild<DryRunSyncDialog*>() || !d->findChild<DryRunSyncDialog*>()->isVisible());
        QVERIFY(d->isVisible());
        closeAlerts();
        d->reject();
    }

    // Cancel pressed while the engine compares two large files by their checksums (which takes seconds) stops
    // the engine's command, not only the dialog.
    void cancellingADryRunStopsTheEnginesCommand() {
        for (const QString& side : {QString("/big/src"), QString("/big/dst")}) {
            QVERIFY(QDir().mkpath(root + side));
            QFile f(root + side + "/same-size.bin");
            // 3 shifted by 30 bits is 3 GiB for each file. Name and size agree on both sides, so
            // the engine has to read them through to compare checksums, which leaves time to
            // cancel.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 30));  // sparse: no disk used
        }
        const auto engineJobs = [&] {
            QList<qint64> ids;
            for (const Json& n : engine.call("job/list").second.value("jobids", Json::array())) ids << n.get<qint64>();
            return ids;
        };
        // A reply without the "finished" field counts as finished, so a job the engine no longer
        // knows is not taken for a running one.
        const auto running = [&](qint64 n) { return !engine.call("job/status", Json{{"jobid", n}}).second.value("finished", true); };
        const QList<qint64> before = engineJobs();
        Job job;
        job.title.set("Checksums");
        job.type.set(Job::kTypeSync);
        job.srcRemote.set("/");
        job.srcPath.set(root + "/big/src");
        job.dstRemote.set("/");
        job.dstPath.set(root + "/big/dst");
        job.configJson.set("{\"createEmptyDir\":false,\"checkSumEnabled\":true}");
        DryRunSyncDialog* dry = DryRunSyncDialog::show(window.get(), job, {}, scope.get());
        QPointer<DryRunSyncDialog> guard(dry);
        qint64 command = -1;
        QVERIFY(waitUntil([&] {
            for (qint64 n : engineJobs())
                if (!before.contains(n) && running(n)) command = n;
            return command >= 0;
        }, 10000));
        // The command must still run after a pause without any cancelling. Otherwise its end later
        // on could be its natural one and would prove nothing.
        QTest::qWait(300);
        QVERIFY(running(command));
        auto* cancel = child<QPushButton>(dry, "dryRunCancel");
        QVERIFY(cancel && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !guard; }));
        QVERIFY2(waitUntil([&] { return !running(command); }, 60000), "the engine's command still runs");
        // Stopped, not run to its end: the engine's command process was killed, which the job's output says
        // (a comparison that ran its course reports no error).
        const Json status = engine.call("job/status", Json{{"jobid", command}}).second;
        QVERIFY2(status.value("output", Json::object()).value("error", false) == true, status.dump().c_str());
    }

    // Cancel while the first job runs closes the dialog at once; no further job is sent.
    void cancellingADryRun() {
        StubEngine stub;
        // The reply is held back for 800 ms, which keeps the first job running while the test
        // presses Cancel.
        stub.on("core/command", StubResponse{.body = "{}", .headDelayMs = 800});
        stub.select();
        Job main;
        main.title.set("Dry");
        main.type.set(7);
        main.srcRemote.set("/");
        main.srcPath.set(root + "/src");
        main.dstRemote.set("/");
        main.dstPath.set(root + "/dst");
        main.configJson.set("{\"createEmptyDir\":true}");
        Job second = main;
        second.dstPath.set(root + "/dst2");
        DryRunSyncDialog* dry = DryRunSyncDialog::show(window.get(), main, {second}, scope.get());
        // Two jobs were handed over but a single request has gone out: the second is sent only
        // after the first has been answered.
        QVERIFY(waitUntil([&] { return dry->isVisible() && stub.requestsTo("core/command").size() == 1; }));
        QPointer<DryRunSyncDialog> guard(dry);
        child<QPushButton>(dry, "dryRunCancel")->click();
        QVERIFY(waitUntil([&] { return !guard; }));
        // Longer than the 800 ms delay, so the first answer would have arrived by now and the
        // second request would have followed if cancelling had not ended the sequence.
        QTest::qWait(1500);
        QCOMPARE(stub.requestsTo("core/command").size(), 1);
        // The stub is a local and disappears when this function returns, so the real engine is
        // selected before cleanup() runs.
        engine.select();
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The class is declared
// in a source file, so its generated moc code has to be included below.
QTEST_MAIN(TestSyncJobDlg)
#include "test_sync_job_dlg.moc"
