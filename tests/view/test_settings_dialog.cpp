// The settings dialog through its real rows over a real preference file and the encrypted store: changes
// stored at once (typed text after the pause, and also when the row goes before the pause ends), the engine
// tab's restart warning and leave question, refused engine flags, restoring the defaults, the buttons of the
// network tab, the form rows and the date field, and a restart of the real engine from the dialog.
// ctest-cost: 20
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "app_views.h"
#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/embedded_rclone_manager.h"
#include "controller/provider/job_status_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/rc_credentials.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "model/global.h"
#include "platform/file_picker.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/child_launcher.h"
#include "support/free_port.h"
#include "support/explorer_page.h"
#include "support/rclone_engine.h"
#include "util/secure_shared_preferences.h"
#include "tidewell.h"
#include "view/main_page/main_page.h"
#include "view/settings/date_picker_field.h"
#include "view/settings/form_rows.h"
#include "view/settings/settings_common.h"
#include "view/settings/settings_dialog.h"
#include "view/settings/settings_pages.h"

using namespace test_support;
using namespace settings_pages;

namespace {
// Looks through the widgets of the whole application, because a dialog is a window of its own and
// may not be reachable from the widget a test holds. A hidden widget of that name, or one of
// another type, is passed over and the search goes on; null means that none is shown at the
// moment.
template <class T = QWidget>
T* findShown(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            if (auto* t = qobject_cast<T*>(w)) return t;
    return nullptr;
}

// The shown button with this text, in any open window.
QPushButton* shownButton(const QString& text) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->isVisible() && b->text() == text) return b;
    return nullptr;
}

// The wait only answers yes or no, so the button is looked up once more for the click. A false
// result leaves it to the caller's QVERIFY to end the test, for a QVERIFY in here could not return
// a bool.
bool clickWhenShown(const QString& text) {
    if (!waitUntil([&] { return shownButton(text) != nullptr; })) return false;
    shownButton(text)->click();
    return true;
}

// The leave question, the question before restoring the defaults and the proxy screen are all
// found by this object name, so a true result says that one of them is open, not which.
bool choiceShown() { return findShown<QDialog>("appTitleBarDialog") != nullptr; }

// The application's window over `prefs`, its main page made with the connection selected now, wired as
// start-up wires it.
struct ShownWindow {
    // Declared before root, so that it is destroyed after it: the window is given a pointer to
    // this scope.
    StateScope scope;
    std::unique_ptr<Tidewell> root;
    explicit ShownWindow(PreferenceStore* prefs) {
        scope.overrideWithValue(sharedPreferencesProvider, prefs);
        app_views::wireViews(&scope);
        root = std::make_unique<Tidewell>(&scope);
        root->setMainPage(new MainPage(&scope));
        root->resize(1280, 800);
        root->show();
    }
    // A destructor's body runs before the members are destroyed, so the global root state is
    // cleared while root and scope still exist.
    ~ShownWindow() { root_state::setRootStateRef(nullptr, nullptr); }
};

// Answers in place of the system's file window: answer is what the user would pick, nullopt a
// cancelled choice. calls counts the requests of both kinds, which lets a test tell a picker that
// was cancelled from one that was not asked.
class ScriptedPicker : public FilePicker {
public:
    std::optional<QString> answer;
    int calls = 0;
    QCoro::Task<std::optional<QStringList>> pickFiles(QObject*, QString) override {
        ++calls;
        if (!answer) co_return std::nullopt;
        co_return QStringList{*answer};
    }
    QCoro::Task<std::optional<QString>> pickFolder(QObject*) override {
        ++calls;
        co_return answer;
    }
};
}  // namespace

// The test framework runs init before and cleanup after each test, and for each data row again, so
// the stores, the controller and the launcher are new every time while home and window stay. The
// singletons outlive a test and are therefore reset by hand.
class TestSettingsDialog : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    std::unique_ptr<JsonFilePreferenceStore> prefs;
    SecureSharedPreferences* secure = nullptr;
    std::unique_ptr<QWidget> window;
    // Turns null by itself when the dialog is destroyed, so waiting for !dialog means waiting for
    // the end of the object, not just for its hiding.
    QPointer<SettingsDialog> dialog;
    QList<bool> launchSwitches;
    std::unique_ptr<ChildLauncher> launcher;

    EmbeddedRcloneManager& manager() { return EmbeddedRcloneManager::instance(); }
    // The user and password are read from the encrypted store at the time of the call. After a
    // restart of the engine the connection therefore has to be built anew, with the new port, to
    // fit the engine that runs now.
    ConnectionRef internalAt(int port) {
        const rc_credentials::Credentials credentials = rc_credentials::localEngineCredentials(*secure);
        auto c = std::make_shared<ConnectionInfo>();
        c->isInternal = true;
        c->displayName = ConnectionInfo::kInternalDisplayName;
        c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
        c->userName = credentials.user;
        c->password = credentials.password;
        c->useAccount = true;
        c->resetControllers();
        return c;
    }

    QString file() const { return home.filePath("preferences.json"); }
    SettingsController& controller() { return *SettingsController::instanceIfMade(); }
    // What the preference file holds now, read afresh.
    std::optional<QVariant> stored(const QString& key) {
        // A second store is opened on the file, so a value that is only in the memory of prefs is
        // not seen. The type is found by trying bool, int and string in turn. Whole numbers come
        // back as qlonglong, which holds a colour such as 0xFFF44336, or 4294198070, too large for
        // 32 signed bits; a missing key gives nullopt.
        const auto fresh = JsonFilePreferenceStore::open(file());
        if (auto b = fresh->getBool(key)) return QVariant(*b);
        if (auto i = fresh->getInt(key)) return QVariant(qlonglong(*i));
        if (auto s = fresh->getString(key)) return QVariant(*s);
        return std::nullopt;
    }
    SettingsDialog* open() {
        dialog = settings_dialog::openSettingsDialog(window.get());
        return dialog;
    }
    void switchTab(int index) { dialog->tabBar()->setCurrentIndex(index); }  // as the user's click does
    // Null unless the engine tab is the one shown, so switch to it first. The view is taken from
    // the dialog at each call because leaving the tab and coming back may bring another one; a row
    // kept from before must not be used then.
    EmbeddedRclone* engineTab() {
        auto* tab = qobject_cast<SettingsEmbeddedRcloneTab*>(dialog->tabView());
        return tab ? tab->category() : nullptr;
    }
    template <class T>
    T* inView(const char* name) {
        return dialog->tabView()->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        // These come before any store or engine is made: paths looked up from here on lead into
        // the test's own directories, not into the user's configuration.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // The switch for starting at login is replaced by one that only records what was asked, so
        // the machine that runs the tests keeps its own login entry.
        General::launchAtLoginSwitch() = [this](bool on) { launchSwitches << on; };
        EmbeddedRcloneManager::setPollIntervalForTests(std::chrono::milliseconds(200));
        EmbeddedRcloneManager::setFirstPort(freePorts(40));
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        window->show();
    }
    // The order matters: the old file goes before the new store is opened on it, the encrypted
    // store is made over that store, and the controller loads from both. With no file left the
    // settings start at their defaults, which the tests count on.
    void init() {
        app_wiring::resetForTests();
        QFile::remove(file());
        prefs = JsonFilePreferenceStore::open(file());
        SecureSharedPreferences::resetForTests();
        secure = awaitTask(SecureSharedPreferences::getInstance(prefs.get()));
        SettingsController::resetForTests();
        awaitTask(SettingsController::factory(*prefs, *secure).loadSettings());
        // The record of changed engine settings is static and outlives the dialog, so a change
        // left over by one test would show the restart warning in the next.
        SettingsCommon::clearRecord();
        launchSwitches.clear();
        EmbeddedRcloneManager::resetForTests();
        launcher = std::make_unique<ChildLauncher>();
    }
    // Also tidies up after a test that ended half-way. The settings dialog goes first and is
    // awaited, as closing it may still store typed text; then other dialogs are rejected, or
    // findShown could meet them in the next test; the engine is stopped before its launcher is
    // dropped.
    void cleanup() {
        if (dialog) dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && qobject_cast<QDialog*>(w) && w->isVisible()) qobject_cast<QDialog*>(w)->reject();
        QTest::qWait(20);
        awaitTask(manager().kill());
        launcher.reset();
    }

    // ---- from the main page ----------------------------------------------------------------------------
    void openedFromTheMenuBar() {
        RcloneEngine engine;
        engine.start();
        engine.select();
        StateScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, static_cast<PreferenceStore*>(prefs.get()));
        app_views::wireViews(&scope);
        Tidewell root(&scope);
        auto* page = new MainPage(&scope);
        root.setMainPage(page);
        root.resize(1280, 800);
        root.show();
        auto click = [&](const char* name) {
            QWidget* w = root.findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(w && w->isVisible(), name);
            QTest::mouseClick(w, Qt::LeftButton);
        };
        // Each step waits for its target to be visible: the entry of a menu can only be clicked
        // once the click on the title has opened it.
        QVERIFY(waitUntil([&] { auto* t = root.findChild<QWidget*>("menuTitle2"); return t && t->isVisible(); }));
        click("menuTitle2");
        QVERIFY(waitUntil([&] { auto* e = root.findChild<QWidget*>("menuGeneralSettings"); return e && e->isVisible(); }));
        click("menuGeneralSettings");
        QVERIFY(waitUntil([&] { return findShown<SettingsDialog>("settingsDialog") != nullptr; }));
        // The page opened this dialog, not open(), so it is put into the member by hand: inView
        // reads from there, and cleanup closes it should the test end early.
        dialog = findShown<SettingsDialog>("settingsDialog");
        QCOMPARE(dialog->currentTab(), 0);
        inView<CheckboxListTile>("startMinimized")->checkBox()->click();
        QVERIFY(waitUntil([&] { return stored("kelvo.startMinimized") == QVariant(true); }));
        // Escape closes it like its Close button.
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !dialog; }));
        // root and scope are locals and go at the end of this function, so the global root state
        // must let go of them first.
        root_state::setRootStateRef(nullptr, nullptr);
    }

    // ---- the first two tabs -----------------------------------------------------------------------------
    void opensOnGeneralWithTheStoredValues() {
        open();
        QCOMPARE(dialog->currentTab(), 0);
        QCOMPARE(dialog->size(), QSize(800, 750));
        QCOMPARE(inView<DropdownFormField>("languageField")->comboBox()->currentText(), QStringLiteral("English"));
        QVERIFY(!inView<CheckboxListTile>("launchAtLogin")->value());
        QVERIFY(!inView<CheckboxListTile>("startMinimized")->value());
        QVERIFY(inView<CheckboxListTile>("autoDetectSynologyNAS")->value());
        switchTab(1);
        QVERIFY(!inView<CheckboxListTile>("darkMode")->value());
        QCOMPARE(inView<DropdownFormField>("themeColorField")->comboBox()->currentText(), QStringLiteral("Blue"));
        for (const char* name : {"confirmDragAndDrop", "showJobStateLog", "showComparisonCompleted",
                                 "confirmDeleteFilesCompare", "showSyncCompletionNotification", "showNetworkErrorDialog"})
            QVERIFY2(inView<CheckboxListTile>(name)->value(), name);
        // Only the selected tab's view exists.
        QVERIFY(!dialog->findChild<General*>() || !dialog->findChild<General*>()->isVisible());
    }

    void rowsStoreTheirChange() {
        open();
        // A click anywhere on a row toggles it.
        auto* launch = inView<CheckboxListTile>("launchAtLogin");
        QTest::mouseClick(launch, Qt::LeftButton, {}, QPoint(launch->width() - 20, launch->height() / 2));
        QVERIFY(waitUntil([&] { return stored("kelvo.launchAtLogin") == QVariant(true); }));
        QCOMPARE(launchSwitches, QList<bool>{true});
        inView<CheckboxListTile>("autoDetectSynologyNAS")->checkBox()->click();
        QVERIFY(waitUntil([&] { return stored("kelvo.autoDetectSynologyNAS") == QVariant(false); }));
        auto* language = inView<DropdownFormField>("languageField")->comboBox();
        // activated is the signal a combo box sends for a user's choice and not for
        // setCurrentIndex, so it is emitted here directly. The language chosen is stored as the
        // number 1.
        language->activated(language->findText(QStringLiteral("한국어")));
        QVERIFY(waitUntil([&] { return stored("kelvo.uiLanguage") == QVariant(qlonglong(1)); }));
        // Back to English, since the entries further down are found by their English names, such
        // as "Red".
        controller().updateUILanguage(UILanguage::english);

        switchTab(1);
        auto* dark = inView<CheckboxListTile>("darkMode");
        dark->checkBox()->click();
        QVERIFY(waitUntil([&] { return stored("kelvo.themeMode") == QVariant(QStringLiteral("dark")); }));
        dark->checkBox()->click();  // no way back to "system"
        QVERIFY(waitUntil([&] { return stored("kelvo.themeMode") == QVariant(QStringLiteral("light")); }));
        auto* colour = inView<DropdownFormField>("themeColorField")->comboBox();
        colour->activated(colour->findText("Red"));
        QVERIFY(waitUntil([&] { return stored("kelvo.themeColor") == QVariant(qlonglong(0xFFF44336u)); }));
        inView<QCheckBox>("showDownloadJobs")->click();
        QVERIFY(waitUntil([&] { return stored("kelvo.showDownloadJobs") == QVariant(false); }));
        inView<CheckboxListTile>("showNetworkErrorDialog")->checkBox()->click();
        QVERIFY(waitUntil([&] { return stored("kelvo.showNetworkErrorDialog") == QVariant(false); }));
        // A change made elsewhere shows at once.
        controller().updateShowJobStateLog(false);
        QVERIFY(!inView<CheckboxListTile>("showJobStateLog")->value());
    }

    void unknownThemeColourShowsBlue() {
        // A colour that is not among the choices leaves the list on Blue, but merely showing the
        // tab must not store Blue in its place: the state keeps 0xFF123456.
        controller().updateThemeColor(0xFF123456u);
        open();
        switchTab(1);
        QCOMPARE(inView<DropdownFormField>("themeColorField")->comboBox()->currentText(), QStringLiteral("Blue"));
        QCOMPARE(controller().state().themeColor, 0xFF123456u);
    }

    // ---- typed text ---------------------------------------------------------------------------------------
    void typedTextIsHandedOnOnceAfterThePause() {
        QStringList handed;
        QElapsedTimer sinceLastKey;
        qint64 handedAfterMs = -1;
        // Each key starts the pause again, so a, b and c typed in a row give one call with "abc"
        // and not three. The call notes the time since the last key at once, before the waiting
        // test gets to run.
        TextInputRow row("Title:", "caption", "", false, [&](const QString& t) {
            handed << t;
            handedAfterMs = sinceLastKey.elapsed();
        });
        row.show();
        QTest::keyClicks(row.field(), "ab");
        sinceLastKey.start();  // (before the key: the clock reads no less than the pause has run)
        QTest::keyClick(row.field(), 'c');
        QVERIFY(row.pending());
        QVERIFY(handed.isEmpty());
        QVERIFY(waitUntil([&] { return !handed.isEmpty(); }));
        // not before the pause after the last key (a coarse timer may fire up to 5 % early)
        QVERIFY2(handedAfterMs >= kTypingPauseMs - kTypingPauseMs / 20, qPrintable(QString::number(handedAfterMs)));
        QVERIFY(!row.pending());
        QTest::qWait(600);
        QCOMPARE(handed, QStringList{"abc"});
        // Text set by the program does not count as typed: nothing becomes pending and the
        // callback stays silent, so loading a value into a row does not store it again.
        row.setText("set by the program");
        QVERIFY(!row.pending());
        QTest::qWait(600);
        QCOMPARE(handed, QStringList{"abc"});
    }

    // A value typed just before its row goes is stored, not dropped.
    void typingJustBeforeClosingIsStored() {
        open();
        switchTab(SettingsDialog::kEngineTab);
        QTest::keyClicks(engineTab()->configPasswordRow()->field(), "s3cret");
        QCOMPARE(engineTab()->configPasswordRow()->field()->echoMode(), QLineEdit::Password);
        // Still pending means that the pause has not ended, so only the closing of the dialog can
        // be what stores the text below.
        QVERIFY(engineTab()->configPasswordRow()->pending());
        dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        // No wait here: by the time the dialog is destroyed the typed text must have reached the
        // controller.
        QCOMPARE(controller().state().rcloneConfigPassword, QStringLiteral("s3cret"));
        {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("s3cret"));
        }
        QCOMPARE(awaitTask(secure->getString(settings_keys::rcloneConfigPassword)), std::optional<QString>("s3cret"));
        // The same when the page is left for another tab.
        open();
        switchTab(SettingsDialog::kEngineTab);
        engineTab()->defaultUploadFolderRow()->field()->clear();
        QTest::keyClicks(engineTab()->defaultUploadFolderRow()->field(), "/up");
        switchTab(3);
        // The controller has the text as soon as the tab is left; the file may be written later,
        // hence the wait in the next line.
        QCOMPARE(controller().state().defaultUploadFolder, QStringLiteral("/up"));
        QVERIFY(waitUntil([&] { return stored("kelvo.defaultUploadFolder") == QVariant(QStringLiteral("/up")); }));
        QVERIFY(waitUntil(choiceShown));  // it is an engine setting: the leave question follows
        QVERIFY(clickWhenShown("Discard Changes"));
        QVERIFY(waitUntil([&] { return controller().state().defaultUploadFolder.isEmpty(); }));
        // The password stored as the dialog closed counted as a change too: discarding puts back what the
        // engine runs with.
        QCOMPARE(controller().state().rcloneConfigPassword, QString());
    }

    void refusedFlagsAreNotStored() {
        open();
        switchTab(SettingsDialog::kEngineTab);
        TextInputRow* flags = engineTab()->globalFlagsRow();
        flags->field()->clear();
        // One refused flag refuses the whole text: --fast-list would be accepted alone, yet it is
        // not taken over either and the state stays at the default flags.
        QTest::keyClicks(flags->field(), "--fast-list;--rc-addr=0.0.0.0:5572");
        QVERIFY(waitUntil([&] { return !flags->message().isEmpty(); }));
        QVERIFY(flags->message().contains("--rc-addr"));
        QCOMPARE(controller().state().rcloneGlobalFlags, SettingsState::kDefaultGlobalFlags);
        QCOMPARE(flags->field()->text(), QStringLiteral("--fast-list;--rc-addr=0.0.0.0:5572"));  // kept to mend
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--fast-list");
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--fast-list"; }));
        QVERIFY(flags->message().isEmpty());
        QVERIFY(waitUntil([&] { return stored("kelvo.rcloneGlobalFlags") == QVariant(QStringLiteral("--fast-list")); }));
        // Any flag of the engine's remote control, in any spelling, an open quote and a word that is neither a
        // flag nor a flag's value are refused as well.
        const QList<QPair<QString, QString>> refused{{"--bwlimit 4M --RC_WEB_GUI", "--RC_WEB_GUI is not accepted"},
                                                      {"--exclude 'my files", "A quote is not closed"},
                                                      {"--fast-list true", "\"true\" is neither a flag nor the value of one"},
                                                      {"--bwlimit 40M;-v 2", "\"2\" is neither a flag"}};
        // The wait is for the words of this case, as the message of the case before may still
        // stand until the pause ends. "--bwlimit 40M;-v 2" fails at the 2 only: 40M belongs to
        // --bwlimit, while -v takes no value after a blank. In the same way "--fast-list true" is
        // refused, but "--fast-list=true" further down is accepted.
        for (const auto& [typed, told] : refused) {
            flags->field()->clear();
            QTest::keyClicks(flags->field(), typed);
            QVERIFY(waitUntil([&] { return flags->message().contains(told); }));
            QCOMPARE(controller().state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        }
        // Flags and values typed with blanks are stored as typed; the field says how they are separated.
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--bwlimit 40M --exclude \"my files/**\";--fast-list");
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--bwlimit 40M --exclude \"my files/**\";--fast-list"; }));
        QVERIFY(flags->message().isEmpty());
        // A ";" inside quotes is part of its value.
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--user-agent \"a;b\";--fast-list=true");
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--user-agent \"a;b\";--fast-list=true"; }));
        QVERIFY(flags->message().isEmpty());
        QVERIFY(flags->field()->placeholderText().contains("\";\""));
        bool captionSaysIt = false;
        for (auto* label : flags->findChildren<QLabel*>()) captionSaysIt |= label->isVisible() && label->text().contains("Separate flags with \";\"");
        QVERIFY(captionSaysIt);
    }

    // ---- the engine tab's warning and the leave question ---------------------------------------------------
    void leavingTheEngineTab() {
        open();
        switchTab(SettingsDialog::kEngineTab);
        QVERIFY(!engineTab()->restartRequired());
        switchTab(0);  // nothing changed: nothing is asked
        // That nothing appears cannot be waited for as an event, so a fixed time is given in which
        // a question would have come up.
        QTest::qWait(100);
        QVERIFY(!choiceShown());

        switchTab(SettingsDialog::kEngineTab);
        // Logging off: its rows are greyed and Browse does nothing.
        QVERIFY(!engineTab()->logFolderRow()->field()->isEnabled());
        QVERIFY(!engineTab()->logLevelField()->comboBox()->isEnabled());
        // "Stop rclone on App Exit" needs no restart.
        engineTab()->killWithAppTile()->checkBox()->click();
        QVERIFY(!engineTab()->restartRequired());
        engineTab()->logEnabledTile()->checkBox()->click();
        QVERIFY(engineTab()->restartRequired());
        QVERIFY(findShown<QLabel>("restartWarning"));
        QVERIFY(engineTab()->logFolderRow()->field()->isEnabled());
        // The tab bar has already moved when the question is shown, so "Go back" has to bring the
        // engine tab back, with the change still in place and without asking a second time.
        // engineTab() is null until then, which is why the tab is awaited before it is used.
        switchTab(0);
        QVERIFY(waitUntil(choiceShown));
        QVERIFY(clickWhenShown("Go back"));
        QVERIFY(waitUntil([&] { return dialog->currentTab() == SettingsDialog::kEngineTab; }));
        QVERIFY(engineTab()->restartRequired());
        QVERIFY(!choiceShown());
        // Closing asks nothing; the next opening shows the warning, and leaving asks again.
        dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        QVERIFY(!choiceShown());
        open();
        switchTab(SettingsDialog::kEngineTab);
        // What the warning rests on outlives the dialog, so it is there again in a newly opened
        // one without any further change.
        QVERIFY(engineTab()->restartRequired());
        switchTab(1);
        QVERIFY(waitUntil(choiceShown));
        QVERIFY(clickWhenShown("Discard Changes"));
        QVERIFY(waitUntil([&] { return !controller().state().rcloneLogEnabled; }));
        QVERIFY(!SettingsCommon::rcloneSettingsChanged);
        switchTab(SettingsDialog::kEngineTab);
        QVERIFY(!engineTab()->restartRequired());
        QVERIFY(!engineTab()->logEnabledTile()->value());
        // Changing a value back removes the warning without a restart.
        engineTab()->logEnabledTile()->checkBox()->click();
        QVERIFY(engineTab()->restartRequired());
        engineTab()->logEnabledTile()->checkBox()->click();
        // Two clicks end at the value the engine runs with. The warning goes by that comparison,
        // not by whether something was ever clicked.
        QVERIFY(!engineTab()->restartRequired());
    }

    // ---- restoring the defaults ---------------------------------------------------------------------------
    void restoreDefaults() {
        controller().updateStartMinimized(true);
        controller().updateThemeMode(ThemeMode::dark);
        controller().updateRcloneLogEnabled(true);
        controller().updateShowNetworkErrorDialog(false);
        open();
        findShown<QPushButton>("restoreDefaultSettings")->click();
        QVERIFY(waitUntil(choiceShown));
        QVERIFY(shownButton("OK") && shownButton("Cancel"));
        shownButton("Cancel")->click();
        QTest::qWait(50);
        QVERIFY(controller().state().startMinimized);
        findShown<QPushButton>("restoreDefaultSettings")->click();
        QVERIFY(clickWhenShown("OK"));
        QVERIFY(waitUntil([&] { return !controller().state().startMinimized; }));
        // The theme mode returns to system, which the dark mode row alone cannot do: its box
        // switches between dark and light.
        QCOMPARE(controller().state().themeMode, ThemeMode::system);
        QVERIFY(!controller().state().rcloneLogEnabled);
        QVERIFY(!controller().state().showNetworkErrorDialog);  // not reset
        QVERIFY(!inView<CheckboxListTile>("startMinimized")->value());
        QVERIFY(launchSwitches.isEmpty());  // the operating system's entry is left alone
        // The engine restarts behind the spinner and the outcome is told.
        QVERIFY(waitUntil([&] { return shownButton("OK") && !findShown<QDialog>("loadingDialog"); }, 30000));
        shownButton("OK")->click();
    }

    // ---- the engine restart --------------------------------------------------------------------------------
    void restartFromTheDialog() {
        // The engine is started by the manager and made the selected internal connection, as a
        // restart has to replace a running process and move the connection along with it. The old
        // process number is kept to tell the two engines apart.
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), RcloneEngine::executable())));
        const qint64 oldPid = *manager().process;
        ConnectionController& connections = ConnectionController::instance();
        awaitTask(connections.setInternalConnection(internalAt(manager().port)));
        connections.setSelectedConnection(connections.internalConnection());
        const QString logs = home.filePath("logs");
        QVERIFY(QDir().mkpath(logs));

        open();
        switchTab(SettingsDialog::kEngineTab);
        engineTab()->logEnabledTile()->checkBox()->click();
        LocationRow* folder = engineTab()->logFolderRow();
        folder->field()->clear();
        QTest::keyClicks(folder->field(), logs);
        QVERIFY(waitUntil([&] { return controller().state().rcloneLogFolder == logs; }));
        QVERIFY(engineTab()->restartRequired());

        findShown<QPushButton>("restartEmbeddedRclone")->click();
        QVERIFY(clickWhenShown("Proceed"));
        // The alert's own text, not any label that happens to be on screen.
        QVERIFY(waitUntil([&] { return findShown<QLabel>("dialogMessage") && !findShown<QDialog>("loadingDialog"); }, 30000));
        // The default flags hold one that this rclone (1.60) does not know: the message says so.
        QCOMPARE(findShown<QLabel>("dialogMessage")->text(),
                 QStringLiteral("Rclone restarted, but started without --s3-directory-markers, which this rclone does not know."));
        shownButton("OK")->click();

        QVERIFY(!engineTab()->restartRequired());
        QVERIFY(!SettingsCommon::rcloneSettingsChanged);
        QVERIFY(manager().process && *manager().process != oldPid);
        QVERIFY(waitUntil([&] { return !launcher->running(oldPid); }));
        // The port is read after the restart because the new engine may listen on another one. The
        // internal connection has the new address by now; the selected one may follow a little
        // later and is awaited.
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(manager().port);
        QCOMPARE(connections.internalConnection()->remoteAddress, address);
        QVERIFY(waitUntil([&] { return connections.selected() && connections.selected()->remoteAddress == address; }));
        QCOMPARE(awaitTask(API::getVersion(internalAt(manager().port))).statusCode, 200);
        const ChildLauncher::Start& start = launcher->starts.last();
        // Checked before indexOf is used: for a missing flag indexOf gives -1, and -1 + 1 would
        // read the first argument instead. With the flag at place n, the path of the log file is
        // at n + 1.
        QVERIFY(start.arguments.contains("--log-file"));
        QCOMPARE(start.arguments.at(start.arguments.indexOf("--log-file") + 1), QDir(logs).filePath("rclone.log"));
    }

    // New settings that keep the engine from starting: the engine of the settings before runs again, and the
    // user reads why in the engine's own words; the warning stays, so the change can be undone.
    void aRestartThatFailsSaysWhyAndKeepsAnEngine() {
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), RcloneEngine::executable())));
        ConnectionController& connections = ConnectionController::instance();
        awaitTask(connections.setInternalConnection(internalAt(manager().port)));
        connections.setSelectedConnection(connections.internalConnection());

        open();
        switchTab(SettingsDialog::kEngineTab);
        // The row is kept over the restart and read again at the end, which works because the
        // engine tab is never left in this test.
        TextInputRow* flags = engineTab()->globalFlagsRow();
        flags->field()->clear();
        // A flag the engine knows, with a value it cannot read (a flag it does not know is left out).
        QTest::keyClicks(flags->field(), "--bwlimit nonsense");
        // The field's check lets this through, since it sees a flag followed by a value. Only the
        // engine reads the value, so the failure comes at the restart.
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--bwlimit nonsense"; }));
        findShown<QPushButton>("restartEmbeddedRclone")->click();
        QVERIFY(clickWhenShown("Proceed"));
        // The alert names the settings that failed, which stay stored, and offers to put the previous ones back.
        QVERIFY(waitUntil([&] { return shownButton("Put the previous settings back") && !findShown<QDialog>("loadingDialog"); }, 60000));
        QVERIFY(shownButton("Keep the new settings"));
        QString told;
        for (QLabel* label : findShown<QDialog>("appTitleBarDialog")->findChildren<QLabel*>()) told += label->text() + '\n';
        QVERIFY2(told.contains("runs again with the previous ones") && told.contains("next start would fail again: Global Rclone Flags.") &&
                     told.contains("invalid argument \"nonsense\" for \"--bwlimit\" flag"),
                 qPrintable(told));
        // The engine runs with the previous flags while the new ones are stored, and this
        // difference keeps the warning up.
        QVERIFY(engineTab()->restartRequired());
        // Putting back has to reach the controller, the file and the warning, each in its own
        // time; after that the row must show the default flags too, although nothing was typed.
        shownButton("Put the previous settings back")->click();
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == SettingsState::kDefaultGlobalFlags; }));
        QVERIFY(waitUntil([&] { return stored("kelvo.rcloneGlobalFlags") == QVariant(SettingsState::kDefaultGlobalFlags); }));
        QVERIFY(waitUntil([&] { return !engineTab()->restartRequired(); }));
        QCOMPARE(flags->field()->text(), SettingsState::kDefaultGlobalFlags);
        QVERIFY(manager().port != -1);
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(manager().port);
        QVERIFY(waitUntil([&] { return connections.selected() && connections.selected()->remoteAddress == address; }));
        // Asks with the selected connection itself instead of one newly built, so the 200 shows
        // that its address and credentials fit the engine that runs.
        QCOMPARE(awaitTask(API::getVersion(connections.selected())).statusCode, 200);
        QTest::qWait(1000);  // the reloads that follow the selection end before the engine does
    }

    // A flag that the installed rclone does not know (by its own "help flags") is told under the field as it is
    // typed, and stored; the restart's message names it as left out; both in the user's language.
    void anUnknownFlagIsToldWhereItIsTypedAndAtTheRestart_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typedNotice");
        QTest::addColumn<QString>("restartMessage");
        QTest::newRow("en") << "en" << "Not known to this rclone, left out when the engine starts: --no-such-flag"
                            << "Rclone restarted, but started without --no-such-flag 1, which this rclone does not know.";
        QTest::newRow("de") << "de" << "Diesem rclone unbekannt, beim Start der Engine weggelassen: --no-such-flag"
                            << "Rclone neu gestartet, aber ohne --no-such-flag 1 gestartet, das dieses rclone nicht kennt.";
    }
    void anUnknownFlagIsToldWhereItIsTypedAndAtTheRestart() {
        QFETCH(QString, language);
        QFETCH(QString, typedNotice);
        QFETCH(QString, restartMessage);
        LocalizationScope::instance().setLocale(AppLocale(language));
        // A guard and not a last line, because a failed QVERIFY returns at once and the following
        // tests look for English texts.
        const auto english = qScopeGuard([] { LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en"))); });
        QVERIFY(awaitTask(manager().start(QString(), QString(), QString(), RcloneEngine::executable())));
        ConnectionController& connections = ConnectionController::instance();
        awaitTask(connections.setInternalConnection(internalAt(manager().port)));
        connections.setSelectedConnection(connections.internalConnection());

        open();
        switchTab(SettingsDialog::kEngineTab);
        TextInputRow* flags = engineTab()->globalFlagsRow();
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--fast-list;--no-such-flag 1");
        // Unlike --rc-addr, which is refused and keeps the whole text out of the settings, a flag
        // that is merely unknown does not stop the text from being taken over.
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--fast-list;--no-such-flag 1"; }));
        QVERIFY(waitUntil([&] { return flags->message() == typedNotice; }));
        findShown<QPushButton>("restartEmbeddedRclone")->click();
        // The buttons are found by their text, which changes with the language, so the text is
        // taken from the localizations and not written out as in the other tests.
        QVERIFY(clickWhenShown(AppLocalizations::of(nullptr).proceed()));
        QVERIFY(waitUntil([&] { return findShown<QLabel>("dialogMessage") && !findShown<QDialog>("loadingDialog"); }, 60000));
        QCOMPARE(findShown<QLabel>("dialogMessage")->text(), restartMessage);
        for (const QString& word : launcher->starts.last().arguments) QVERIFY(!word.contains("no-such-flag"));
        shownButton(AppLocalizations::of(nullptr).ok())->click();

        // Flags it knows: nothing to tell.
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--fast-list");
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--fast-list"; }));
        QVERIFY(waitUntil([&] { return flags->message().isEmpty(); }));
    }

    // When the engine cannot start, the screen that says so also opens the settings, so that the engine
    // settings that broke it can be undone.
    void openedFromTheNoConnectionScreen() {
        // Listening for a moment is a way to get a free port from the system. Its number must be
        // read before the server goes.
        auto broken = std::make_unique<QTcpServer>();
        QVERIFY(broken->listen(QHostAddress::LocalHost));
        auto none = std::make_shared<ConnectionInfo>();
        none->displayName = QStringLiteral("nothing there");
        none->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(broken->serverPort());
        broken.reset();  // the port is closed: the probe is refused
        none->resetControllers();
        // Set before the window is made, since the main page starts with the connection selected
        // at that moment, and this one leads it to the no-connection screen.
        ConnectionController::instance().setSelectedForTests(none);
        ShownWindow shown(prefs.get());
        QVERIFY(waitUntil([&] { return findShown<QDialog>("noConnectionDialog") != nullptr; }, 30000));
        auto* settings = findShown<QDialog>("noConnectionDialog")->findChild<QPushButton*>("settingsButton");
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(settings->text(), QStringLiteral("Settings"));
        QTest::mouseClick(settings, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return findShown<SettingsDialog>("settingsDialog") != nullptr; }));
        dialog = findShown<SettingsDialog>("settingsDialog");
        QVERIFY(!findShown<QDialog>("noConnectionDialog"));
        dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
    }

    // No engine ran at start (its flags were wrong): the flags mended in the settings that the no-connection
    // screen opens and the engine restarted bring the main page back. A further restart (the engine gets new
    // credentials) keeps the tabs of both panels once the page has followed it, and with the settings closed a
    // desktop file dropped on the empty part of the list is copied as before.
    void anEngineRestartBringsTheMainPageBackAndKeepsTheTabs() {
        // The same wrong flags go into the settings and into the start below, so the dialog shows
        // the text that made the engine fail. With the confirmation switched off, the drop at the
        // end is copied without a question that the test would have to answer.
        controller().updateRcloneGlobalFlags(QStringLiteral("--bwlimit nonsense"));
        controller().updateLocalRcloneLocation(RcloneEngine::executable());
        controller().updateConfirmDragAndDrop(false);
        QVERIFY(!awaitTask(manager().start(QString(), QStringLiteral("--bwlimit nonsense"), QString(), RcloneEngine::executable())));
        QVERIFY(!ConnectionController::instance().selected());
        ShownWindow shown(prefs.get());
        QVERIFY(waitUntil([&] { return findShown<QDialog>("noConnectionDialog") != nullptr; }, 30000));
        QVERIFY(!findShown<QWidget>("panelRow"));
        QTest::mouseClick(findShown<QDialog>("noConnectionDialog")->findChild<QPushButton*>("settingsButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return findShown<SettingsDialog>("settingsDialog") != nullptr; }));
        dialog = findShown<SettingsDialog>("settingsDialog");
        switchTab(SettingsDialog::kEngineTab);
        TextInputRow* flags = engineTab()->globalFlagsRow();
        flags->field()->clear();
        QTest::keyClicks(flags->field(), "--bwlimit 40M");
        QVERIFY(waitUntil([&] { return controller().state().rcloneGlobalFlags == "--bwlimit 40M"; }));
        // Returns the alert's text. An empty string stands for a question or an alert that did not
        // come in time and fails the caller's comparison; QVERIFY cannot be used here, as it
        // returns without a value.
        const auto restartAndRead = [&] {
            findShown<QPushButton>("restartEmbeddedRclone")->click();
            if (!clickWhenShown("Proceed")) return QString();
            if (!waitUntil([&] { return findShown<QLabel>("dialogMessage") && !findShown<QDialog>("loadingDialog"); }, 60000))
                return QString();
            const QString told = findShown<QLabel>("dialogMessage")->text();
            shownButton("OK")->click();
            return told;
        };
        QCOMPARE(restartAndRead(), QStringLiteral("Rclone restarted"));
        QVERIFY(waitUntil([&] { return findShown<QWidget>("panelRow") && findShown<QWidget>("menuBarPlace"); }, 30000));
        QVERIFY(test_support::panelsStarted());

        // The tabs as the user left them: the local-disk tab in a folder of the user's, a second tab beside it.
        const QString folder = home.filePath("dropped-into");
        QVERIFY(QDir().mkpath(folder));
        ExplorerPanelView* first = ExplorerPanelView::panelAt(0);
        first->selectTab(0);
        // A QPointer, so that a view thrown away by the restart would read as null. The comparison
        // further down asks for the very same view, not just for an equal one in its place.
        QPointer<ExplorerView> view = first->shownView();
        QVERIFY(test_support::listLoaded(view->listView()));
        view->pathField()->setFocus();
        view->pathField()->setText(folder);
        QTest::keyClick(view->pathField(), Qt::Key_Return);
        // Path has no leading slash: for a folder "/tmp/x/dropped-into" it is
        // "tmp/x/dropped-into", which is what mid(1) leaves.
        QVERIFY(waitUntil([&] { return view->selectedFolder() && view->selectedFolder()->Path == folder.mid(1); }, 30000));
        QVERIFY(test_support::listLoaded(view->listView()));
        ExplorerPanelView* second = ExplorerPanelView::panelAt(1);
        second->addTabWithRootItems(first->localRootItems());
        const qsizetype secondTabs = second->tabs().size();
        QVERIFY(secondTabs >= 1);
        QVERIFY(test_support::listLoaded(second->shownView()->listView()));

        // Must listen before the restart begins, or a change told during it would be missed and
        // the wait below could run out.
        QSignalSpy followed(&ConnectionController::instance(), &ConnectionController::stateChanged);
        QCOMPARE(restartAndRead(), QStringLiteral("Rclone restarted"));
        // The selection follows the new engine.
        const ConnectionRef internal = ConnectionController::instance().internalConnection();
        // Both address and password are compared, for the new engine may use the same port again;
        // then the password alone tells whether the selection has moved on to it.
        QVERIFY(waitUntil([&] {
            const ConnectionRef selected = ConnectionController::instance().selected();
            return selected && selected->remoteAddress == internal->remoteAddress && selected->password == internal->password;
        }));
        // The connections tell of the change once the engine's remotes are read again; the page follows then.
        QVERIFY(waitUntil([&] { return !followed.isEmpty(); }, 30000));
        // Gives the page time to act on the signal: tabs that it would rebuild might only be gone
        // after that, and checking at once would prove little.
        QTest::qWait(100);
        QCOMPARE(second->tabs().size(), secondTabs);
        QCOMPARE(ExplorerPanelView::panelAt(0)->shownView(), view);
        QCOMPARE(view->selectedFolder()->Path, folder.mid(1));

        // The drop is handed to the window, which gives it to whatever takes drops under the pointer.
        dialog->reject();
        QVERIFY(waitUntil([&] { return !dialog; }));
        const QString desk = home.filePath("desk");
        RcloneEngine::writeFile(desk + QStringLiteral("/note.txt"), "dropped");
        QMimeData urls;
        urls.setUrls({QUrl::fromLocalFile(desk + QStringLiteral("/note.txt"))});
        ExplorerListView* list = view->listView();
        // The pointer is moved there first and the drop made at the same spot, below the last row,
        // where no entry of the list could be taken as the target.
        test_support::pointerInto(list->table()->viewport(), test_support::belowRows(list));
        QVERIFY(test_support::dropThroughWindow(list->table()->viewport(), test_support::belowRows(list), &urls));
        QVERIFY(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/note.txt")); }, 30000));
        // The file can be there before the job has reported its end, so the test waits until no
        // job is active or queued; the scope that holds the job status goes with shown.
        JobStatusNotifier* jobs = shown.scope.read(jobStatusProvider);
        QVERIFY(waitUntil([&] { return jobs->activeJobCount() == 0 && jobs->queuedJobCount() == 0; }, 30000));
        QTest::qWait(2000);  // the copy job's last replies reach the scope before it goes
    }

    // ---- the network tab ------------------------------------------------------------------------------------
    void networkButtonsOpenTheirScreens() {
        // opened is a local that the replaced opener refers to, so the opener is emptied again
        // before the function ends.
        QWidget* opened = nullptr;
        Network::connectionManagerOpener() = [&](QWidget* context) { opened = context; };
        open();
        switchTab(3);
        findShown<QPushButton>("rcloneConnectionManager")->click();
        QVERIFY(opened);
        QCOMPARE(opened->window(), dialog.data());
        findShown<QPushButton>("proxySettings")->click();
        QVERIFY(waitUntil(choiceShown));
        QVERIFY(clickWhenShown("OK"));
        QVERIFY(waitUntil([] { return !choiceShown(); }));
        QVERIFY(dialog && dialog->isVisible());
        Network::connectionManagerOpener() = {};
    }

    // ---- form rows ---------------------------------------------------------------------------------------
    void locationRowBrowse() {
        ScriptedPicker picker;
        file_picker::install(&picker);
        QStringList handed;
        LocationRow row("Folder", "caption", "", true, true, [&](const QString& t) { handed << t; });
        row.show();
        // A picked path is handed on without becoming pending as typed text does, and with forward
        // slashes: C:\Data\in becomes C:/Data/in in the field and in the callback alike.
        picker.answer = QStringLiteral("C:\\Data\\in");
        row.browse();
        QVERIFY(waitUntil([&] { return !handed.isEmpty(); }));
        QCOMPARE(handed, QStringList{"C:/Data/in"});
        QCOMPARE(row.field()->text(), QStringLiteral("C:/Data/in"));
        QVERIFY(!row.pending());
        QVERIFY(!LocationMixin::pickerOpen);
        // nullopt is a cancelled choice: the picker is asked, so calls goes to 2, but nothing is
        // handed on.
        picker.answer.reset();
        row.browse();
        QTest::qWait(50);
        QCOMPARE(handed.size(), 1);
        QCOMPARE(picker.calls, 2);
        // On a disabled row browse returns without asking the picker, so calls stays at 2.
        row.setRowEnabled(false);
        row.browse();
        QCOMPARE(picker.calls, 2);
        // With nullopt as the fourth argument the row is a plain text row and has no button at
        // all.
        LocationRow plain("Name", "caption", "x", std::nullopt, true, {});
        QVERIFY(!plain.browseButton());
        file_picker::install(nullptr);
    }

    void datePickerField() {
        QList<QDateTime> chosen;
        DatePickerField field([&](const QDateTime& d) { chosen << d; }, {.label = "From"}, "MM/dd/yyyy");
        field.show();
        // Typing has no effect, which leaves the calendar as the user's way to set a date and
        // keeps the text in the given format.
        QTest::keyClicks(field.field(), "12");
        QVERIFY(field.field()->text().isEmpty());
        field.openCalendar();
        QVERIFY(waitUntil([&] { return field.calendarDialog() && field.calendarDialog()->isVisible(); }));
        QCOMPARE(field.calendar()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(field.calendar()->maximumDate(), QDate(2100, 1, 1));
        QCOMPARE(field.calendar()->selectedDate(), QDate::currentDate());
        // The chosen day is shown by the format, month first, so 5 March 2025 reads 03/05/2025;
        // the callback gets the same day at midnight.
        field.calendar()->setSelectedDate(QDate(2025, 3, 5));
        field.calendarDialog()->accept();
        QVERIFY(waitUntil([&] { return !chosen.isEmpty(); }));
        QCOMPARE(field.field()->text(), QStringLiteral("03/05/2025"));
        QCOMPARE(chosen.first(), QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
        // A calendar that is closed without accepting does not call the callback again, so the one
        // entry from before remains.
        field.openCalendar();
        QVERIFY(waitUntil([&] { return field.calendarDialog() != nullptr; }));
        field.calendarDialog()->reject();
        QTest::qWait(50);
        QCOMPARE(chosen.size(), 1);
    }

    void framedGroupCaption() {
        // An empty caption makes no label rather than an empty one. The two boxes have no parent,
        // so they are deleted by hand.
        auto* with = SettingsCommon::titledBorderContainer(new QWidget, "Title", "A caption");
        auto* without = SettingsCommon::titledBorderContainer(new QWidget, "Title", "");
        QVERIFY(with->findChild<QLabel*>("caption"));
        QVERIFY(!without->findChild<QLabel*>("caption"));
        delete with;
        delete without;
    }
};

// Makes the QApplication that the widgets need. The class with Q_OBJECT stands in this .cpp, so
// the code generated for it is included after it.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
