// The settings record and its controller over a real preference file and the encrypted store.
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/provider/settings_controller.h"
#include "l10n/localization_scope.h"
#include "platform/credential_store.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "util/secure_shared_preferences.h"
#include "util/rclone_path.h"

using namespace test_support;

namespace {
// Always the same two names, so that the store opened again by reopen() derives the same key and
// can read what was encrypted before.
SecureSharedPreferences::DeviceIdentity identity() {
    SecureSharedPreferences::DeviceIdentity id;
    id.userName = QStringLiteral("tester");
    id.computerName = QStringLiteral("bench");
    return id;
}

// A record in which every setting differs from its default.
SettingsState everythingChanged() {
    SettingsState s;
    s.checkForUpdatesAutomatically = false;
    s.launchAtLogin = true;
    s.localRclonePort = 6001;
    s.uiLanguage = UILanguage::korean;
    // No setter takes the locale; updateUILanguage() derives it from the language. The pair here
    // must match `uiLanguage`, or the comparison of the controller's state with this record would
    // fail.
    s.locale = {QStringLiteral("ko"), QStringLiteral("KR")};
    s.explorerViewLayout = ExplorerViewLayout::vertical;
    s.localRcloneLocation = QStringLiteral("/opt/rclone/rclone");
    s.localRcloneConfigLocation = QStringLiteral("/etc/rclone.conf");
    s.defaultDownloadFolder = QStringLiteral("/home/me/Downloads");
    s.defaultUploadFolder = QStringLiteral("remote:up");
    s.brightness = Brightness::dark;
    s.confirmDragAndDrop = false;
    s.showComparisonCompleted = false;
    s.confirmDeleteFilesCompare = false;
    s.showSyncCompletedNotification = false;
    s.showNetworkErrorDialog = false;
    // Alpha, red, green and blue in one unsigned number, equal to 4294198070 in decimal. That is
    // the form storedForms_data() expects in the file.
    s.themeColor = 0xFFF44336u;
    s.themeMode = ThemeMode::dark;
    s.showDownloadJobs = false;
    s.showUploadJobs = false;
    s.showSyncJobs = false;
    s.showJobStateLog = false;
    s.rcloneLogFolder = QStringLiteral("/var/log/tw");
    s.rcloneLogFileName = QStringLiteral("engine.log");
    s.rcloneGlobalFlags = QStringLiteral("--fast-list;--transfers=8");
    s.rcloneConfigPassword = QStringLiteral("s3cr3t pass");
    s.rcloneConfigPasswordCommand = QStringLiteral("pass show rclone");
    s.rcloneLogLevel = RcloneLogLevel::error;
    s.rcloneLogEnabled = true;
    s.killRcloneWithApp = false;
    s.startMinimized = true;
    s.autoDetectSynologyNAS = false;
    s.showLocalCloudFolders = false;
    return s;
}

// Every setter with the value of `s`.
void applyAll(SettingsController& c, const SettingsState& s) {
    // Goes through the public setters, so that each value takes the controller's own path into the
    // state and the stores. Given the controller's current state, it must have no effect at all,
    // which equalValueChangesAndWritesNothing() relies on.
    c.updateCheckForUpdatesAutomatically(s.checkForUpdatesAutomatically);
    c.updateLaunchAtLogin(s.launchAtLogin);
    c.updateLocalRclonePort(s.localRclonePort);
    c.updateUILanguage(s.uiLanguage);
    c.updateExplorerViewLayout(s.explorerViewLayout);
    c.updateLocalRcloneLocation(s.localRcloneLocation);
    c.updateLocalRcloneConfigLocation(s.localRcloneConfigLocation);
    c.updateDefaultDownloadFolder(s.defaultDownloadFolder);
    c.updateDefaultUploadFolder(s.defaultUploadFolder);
    c.updateBrightness(s.brightness);
    c.updateConfirmDragAndDrop(s.confirmDragAndDrop);
    c.updateShowComparisonCompleted(s.showComparisonCompleted);
    c.updateConfirmDeleteFilesCompare(s.confirmDeleteFilesCompare);
    c.updateShowSyncCompletionNotification(s.showSyncCompletedNotification);
    c.updateShowNetworkErrorDialog(s.showNetworkErrorDialog);
    c.updateThemeColor(s.themeColor);
    c.updateThemeMode(s.themeMode);
    c.updateShowDownloadJobs(s.showDownloadJobs);
    c.updateShowUploadJobs(s.showUploadJobs);
    c.updateShowSyncJobs(s.showSyncJobs);
    c.updateShowJobStateLog(s.showJobStateLog);
    c.updateRcloneLogFolder(s.rcloneLogFolder);
    c.updateRcloneLogFileName(s.rcloneLogFileName);
    c.updateRcloneGlobalFlags(s.rcloneGlobalFlags);
    // This value goes to the encrypted store, whose write is a task that can finish after the
    // setter returns. A test that needs it stored has to wait for it.
    c.updateRcloneConfigPassword(s.rcloneConfigPassword);
    c.updateRcloneConfigPasswordCommand(s.rcloneConfigPasswordCommand);
    c.updateRcloneLogLevel(s.rcloneLogLevel);
    c.updateRcloneLogEnabled(s.rcloneLogEnabled);
    c.updateKillRcloneWithApp(s.killRcloneWithApp);
    c.updateStartMinimized(s.startMinimized);
    c.updateAutoDetectSynologyNAS(s.autoDetectSynologyNAS);
    c.updateShowLocalCloudFolders(s.showLocalCloudFolders);
}
}  // namespace

// Tests the settings from the stored form to the controller. load() builds a record straight from
// the stores, while freshController() gives the controller that changes them; comparing the two
// shows whether what was set is what a restart would read. The stores are made anew for each test
// by init(), and reopen() stands for a restart in the middle of one. Controller, credential store
// and locale switch are process-wide, so they are put in place and reset explicitly.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Its address is registered as the process's credential store for the whole run, so init()
    // assigns a new value to it and leaves the object where it is.
    MemoryCredentialStore credentials;
    std::unique_ptr<JsonFilePreferenceStore> prefs;
    // Works on `prefs`, so it is declared after it and destroyed before it.
    std::unique_ptr<SecureSharedPreferences> secure;
    // The locales handed to the display switch, in order, so that tests can check both the target
    // and the number of switches.
    QList<LocaleCode> switched;

    QString file() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // Opens both stores again from the same file, so what is read afterwards has been through the
    // disk. Take a new controller from freshController() if one is needed later: one obtained
    // earlier was built on the stores replaced here.
    void reopen() {
        // Must go before `prefs` is assigned, since that destroys the preference store the
        // encrypted one still refers to.
        secure.reset();
        prefs = JsonFilePreferenceStore::open(file());
        secure = awaitTask(SecureSharedPreferences::open(*prefs, identity()));
    }
    // Leaves the controller out, but is not a pure read: a password found in an older place is
    // moved into the encrypted store on the way.
    SettingsState load() { return awaitTask(SettingsState::createFromPreferences(*prefs, *secure, &credentials)); }
    SettingsController& freshController() {
        // Without the reset, the factory could return the controller kept from an earlier test,
        // with that test's stores.
        SettingsController::resetForTests();
        SettingsController& c = SettingsController::factory(*prefs, *secure);
        awaitTask(c.loadSettings());
        // The load itself switches to the stored language. Clearing afterwards leaves the list to
        // the switches a test causes itself.
        switched.clear();
        return c;
    }

private slots:
    void initTestCase() {
        // Sends QStandardPaths to separate test locations, so default folders do not point into
        // the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        // Keeps loads made by the controller, which are given no credential store, away from the
        // platform's real one.
        CredentialStore::setInstanceForTests(&credentials);
        SettingsController::setDisplayLocaleSwitch([this](const LocaleCode& l) { switched << l; });
    }
    void init() {
        // Installed again before each test, so that wiring done inside one, such as
        // wireApplication() in theCatalogueFollowsTheLanguage(), does not carry over to the next.
        SettingsController::setDisplayLocaleSwitch([this](const LocaleCode& l) { switched << l; });
        // The file has to go before reopen(), which would otherwise load the previous test's
        // settings and salt.
        QFile::remove(file());
        // Drops the entries and also the `failReads` flag that a row of the password test may have
        // set.
        credentials = MemoryCredentialStore{};
        reopen();
    }
    void cleanupTestCase() {
        SettingsController::resetForTests();
        // The registered pointer refers to a member of this object, so it is withdrawn before the
        // object ends.
        CredentialStore::setInstanceForTests(nullptr);
    }

    void emptyStoreGivesTheDefaults() {
        // The list is not empty even here: opening the encrypted store in init() has already
        // written its salt. Hence a comparison with the earlier keys and not with an empty list.
        const QStringList keysBefore = prefs->keys();
        SettingsState expected;
        // This default is worked out from the platform's folders when settings are loaded, so a
        // plain record does not carry it. The check below keeps the comparison from passing with
        // two empty paths.
        expected.rcloneLogFolder = rclone_path::getDefaultLogFolderPath();
        QVERIFY(!expected.rcloneLogFolder.isEmpty());
        QCOMPARE(load(), expected);
        QCOMPARE(expected.locale, (LocaleCode{"en", "US"}));
        QCOMPARE(prefs->keys(), keysBefore);  // nothing written
    }

    void storedFormsAreDecoded_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The type of `stored` later picks the setter, so a row decides by its literal whether a
        // number, a text or a boolean lies in the file.
        auto row = [](const char* name, const QString& key, const QVariant& stored, const char* field, const char* value) {
            QTest::newRow(name) << key << stored << QString::fromLatin1(field) << QString::fromLatin1(value);
        };
        row("language 4", settings_keys::uiLanguage, 4, "uiLanguage", "chineseSimplified zh_CN");
        row("language 7", settings_keys::uiLanguage, 7, "uiLanguage", "spanish es_ES");
        // Languages are stored by their index. An index past the end or below zero gives English,
        // and the locale follows the same fallback, so language and locale cannot disagree.
        row("language 9", settings_keys::uiLanguage, 9, "uiLanguage", "english en_US");
        row("language -1", settings_keys::uiLanguage, -1, "uiLanguage", "english en_US");
        // Names are matched without regard to case. An unknown one gives the default, "system" for
        // the theme and "notice" for the log level, and not an error.
        row("theme DaRk", settings_keys::themeMode, "DaRk", "themeMode", "dark");
        row("theme unknown", settings_keys::themeMode, "sepia", "themeMode", "system");
        row("level ERROR", settings_keys::rcloneLogLevel, "ERROR", "rcloneLogLevel", "error");
        row("level error", settings_keys::rcloneLogLevel, "error", "rcloneLogLevel", "error");
        row("level unknown", settings_keys::rcloneLogLevel, "LOUD", "rcloneLogLevel", "notice");
        row("brightness false", settings_keys::brightness, false, "brightness", "light");
        row("brightness true", settings_keys::brightness, true, "brightness", "dark");
        // A stored empty text is a choice and is kept. A missing entry is different: for the log
        // folder it gives the default path.
        row("empty log folder kept", settings_keys::rcloneLogFolder, "", "rcloneLogFolder", "");
        row("empty flags kept", settings_keys::rcloneGlobalFlags, "", "rcloneGlobalFlags", "");
        // 4294198070 is 0xFFF44336, which splits into alpha ff, red 0xF4 = 244, green 0x43 = 67
        // and blue 0x36 = 54. It is written as a 64-bit number because it does not fit a signed
        // 32-bit one.
        row("theme colour", settings_keys::themeColor, qint64(4294198070), "themeColor", "ff:244,67,54");
        row("layout 1", settings_keys::explorerViewLayout, 1, "explorerViewLayout", "vertical");
        row("layout 5", settings_keys::explorerViewLayout, 5, "explorerViewLayout", "horizontal");
        // A text under a boolean key is not converted, so "yes" counts as no value and the
        // default, true, applies.
        row("wrong type gives default", settings_keys::confirmDragAndDrop, "yes", "confirmDragAndDrop", "true");
    }
    void storedFormsAreDecoded() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // What is neither a boolean nor a text is stored as an integer; toLongLong() covers the
        // plain int rows and the 64-bit colour alike.
        if (stored.typeId() == QMetaType::Bool) prefs->setBool(key, stored.toBool());
        else if (stored.typeId() == QMetaType::QString) prefs->setString(key, stored.toString());
        else prefs->setInt(key, stored.toLongLong());
        const SettingsState s = load();
        QString got;
        if (field == "uiLanguage") got = enumName(s.uiLanguage) + " " + s.locale.toString();
        if (field == "themeMode") got = enumName(s.themeMode);
        if (field == "rcloneLogLevel") got = enumName(s.rcloneLogLevel);
        if (field == "brightness") got = enumName(s.brightness);
        if (field == "rcloneLogFolder") got = s.rcloneLogFolder;
        if (field == "rcloneGlobalFlags") got = s.rcloneGlobalFlags;
        if (field == "explorerViewLayout") got = enumName(s.explorerViewLayout);
        if (field == "confirmDragAndDrop") got = s.confirmDragAndDrop ? "true" : "false";
        // Alpha is printed in hex and the three colours in decimal, as the expected text has them,
        // so swapped channels would show.
        if (field == "themeColor")
            got = QStringLiteral("%1:%2,%3,%4").arg((s.themeColor >> 24) & 0xFF, 0, 16).arg((s.themeColor >> 16) & 0xFF)
                      .arg((s.themeColor >> 8) & 0xFF).arg(s.themeColor & 0xFF);
        QCOMPARE(got, value);
    }

    // The texts serve different ends: toString() carries the type's name, label() is the wording
    // with spaces that fromLabel() reads back, and engineText() is the upper-case level, which is
    // also how the level is stored.
    void enumTexts() {
        QCOMPARE(ui_language::toString(UILanguage::chineseTraditional), QStringLiteral("UILanguage.chineseTraditional"));
        QCOMPARE(ui_language::label(UILanguage::chineseTraditional), QStringLiteral("Chinese Traditional"));
        QCOMPARE(ui_language::fromLabel("Japanese"), std::optional<UILanguage>(UILanguage::japanese));
        QCOMPARE(rclone_log_level::toString(RcloneLogLevel::notice), QStringLiteral("RcloneLogLevel.notice"));
        QCOMPARE(rclone_log_level::engineText(RcloneLogLevel::debug), QStringLiteral("DEBUG"));
        // No name gives no value. Choosing a default is left to the caller, which is how the theme
        // can fall back to "system".
        QCOMPARE(settings_state::enumByName(settings_state::themeModes(), std::nullopt), std::optional<ThemeMode>());
    }

    void passwordMovesOutOfOlderPlaces_data() {
        QTest::addColumn<QString>("credential");  // "-" none, "!" the store fails
        QTest::addColumn<QString>("plain");       // "-" none
        QTest::addColumn<QString>("encrypted");   // "-" none
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("credentialLeft");
        QTest::addColumn<bool>("plainLeft");
        // The expected flags say what remains after the load. A password that was taken from an
        // older place must be gone from there.
        QTest::newRow("credential store") << "old" << "-" << "-" << "old" << false << false;
        // The plain copy is removed although its value was not the one used, so no readable
        // password stays behind.
        QTest::newRow("credential store wins over plain") << "old" << "plain" << "-" << "old" << false << false;
        // An empty entry does not hide the plain password after it. It is not moved either, so it
        // stays in the credential store.
        QTest::newRow("empty credential entry is no password") << "" << "plain" << "-" << "plain" << true << false;
        QTest::newRow("plain preference") << "-" << "plain" << "-" << "plain" << false << false;
        // The same holds for an empty plain entry: the encrypted password is used and the empty
        // entry is left in place.
        QTest::newRow("empty plain preference") << "-" << "" << "enc" << "enc" << false << true;
        // A credential store that cannot be read does not stop the load, which goes on to the
        // plain preference. Nothing was put into the credential store for this row, hence false
        // for `credentialLeft`.
        QTest::newRow("credential store fails") << "!" << "plain" << "-" << "plain" << false << false;
        QTest::newRow("encrypted only") << "-" << "-" << "enc" << "enc" << false << false;
        QTest::newRow("nowhere") << "-" << "-" << "-" << "" << false << false;
    }
    void passwordMovesOutOfOlderPlaces() {
        QFETCH(QString, credential);
        QFETCH(QString, plain);
        QFETCH(QString, encrypted);
        QFETCH(QString, password);
        QFETCH(bool, credentialLeft);
        QFETCH(bool, plainLeft);
        const QString& name = settings_keys::rcloneConfigPassword;
        if (credential == "!") credentials.failReads = true;
        else if (credential != "-") credentials.entries[name] = credential;
        if (plain != "-") prefs->setString(name, plain);
        if (encrypted != "-") QVERIFY(awaitTask(secure->setString(name, encrypted)));
        // Taken after the row's values are in place, so that a difference later can come from the
        // load alone.
        const QStringList keysBefore = prefs->keys();

        // This load does the moving. The checks on the older places below mean something only
        // after it.
        QCOMPARE(load().rcloneConfigPassword, password);
        QCOMPARE(credentials.entries.contains(name), credentialLeft);
        QCOMPARE(prefs->contains(name), plainLeft);
        // With no password anywhere, the load must not write an empty one: the set of keys stays
        // the same.
        if (password.isEmpty()) {
            QCOMPARE(prefs->keys(), keysBefore);
        } else {
            reopen();  // the moved password is in the encrypted file and read from there
            QCOMPARE(awaitTask(secure->getString(name)).value_or(QString()), password);
            credentials.failReads = false;
            // The second load finds the password in its new place and must give the same result,
            // so the move can safely be met by every later start.
            QCOMPARE(load().rcloneConfigPassword, password);
        }
    }

    void aFailedEncryptedWriteLosesNoPassword() {
        // A store in memory is used because its writes can be made to fail on demand.
        MemoryPreferenceStore memory;
        auto store = awaitTask(SecureSharedPreferences::open(memory, identity()));
        const QString& name = settings_keys::rcloneConfigPassword;
        credentials.entries[name] = QStringLiteral("from-keychain");
        memory.setString(name, QStringLiteral("from-plain"));
        // Set last, because opening the encrypted store writes a salt and the plain password has
        // to get in first.
        memory.setFailWrites(true);
        const SettingsState s = awaitTask(SettingsState::createFromPreferences(memory, *store, &credentials));
        QCOMPARE(s.rcloneConfigPassword, QStringLiteral("from-keychain"));
        // The older copies may be deleted only once the encrypted write has succeeded. Here it
        // fails, so both must still be there, while the session itself still gets its password.
        QCOMPARE(credentials.entries.value(name), QStringLiteral("from-keychain"));
        QCOMPARE(memory.getString(name), std::optional<QString>("from-plain"));
    }

    void everySettingSurvivesAReload() {
        SettingsController& c = freshController();
        const SettingsState wanted = everythingChanged();
        applyAll(c, wanted);
        // The state changes at once within the setters, before the password's write has finished.
        QCOMPARE(c.state(), wanted);
        // The password is written by a task of its own. Without this wait, reopen() could replace
        // the stores before it is in the file.
        QVERIFY(waitUntil([&] { return awaitTask(secure->getString(settings_keys::rcloneConfigPassword)).has_value(); }));
        QVERIFY(!prefs->contains(settings_keys::rcloneConfigPassword));  // never in the clear

        reopen();
        QCOMPARE(load(), wanted);
        QFile stored(file());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Looks at the raw bytes of the file, so a readable copy under any key would be found, not
        // just one under the password's own.
        QVERIFY(!stored.readAll().contains("s3cr3t"));
    }

    // These forms are what existing preference files hold, so changing one would make settings
    // already saved unreadable or mistaken. The texts include the JSON quotes and so fix the type
    // too: "ERROR" is a string, 4294198070 a number, and brightness a boolean in which true means
    // dark.
    void storedForms_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("json");
        QTest::newRow("theme mode") << settings_keys::themeMode << "\"dark\"";
        QTest::newRow("brightness") << settings_keys::brightness << "true";
        QTest::newRow("log level") << settings_keys::rcloneLogLevel << "\"ERROR\"";
        QTest::newRow("sync notification") << settings_keys::showSyncCompletionNotification << "false";
        QTest::newRow("language") << settings_keys::uiLanguage << "1";
        QTest::newRow("layout") << settings_keys::explorerViewLayout << "1";
        QTest::newRow("colour") << settings_keys::themeColor << "4294198070";
        QTest::newRow("port") << settings_keys::localRclonePort << "6001";
        QTest::newRow("executable") << settings_keys::rcloneLocation << "\"/opt/rclone/rclone\"";
    }
    void storedForms() {
        QFETCH(QString, key);
        QFETCH(QString, json);
        applyAll(freshController(), everythingChanged());
        // Read straight after the setters, with no wait: these settings must be in the file by the
        // time a setter returns. The password, which is written later, has no row here.
        QFile f(file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json all = parseJson(f.readAll());
        QCOMPARE(dumpJson(all.at(key.toStdString())), json);
    }

    void equalValueChangesAndWritesNothing() {
        SettingsController& c = freshController();
        // Attached after the load in freshController(), so that only changes made by the test are
        // counted.
        QSignalSpy changed(&c, &NotifierBase::stateChanged);
        const SettingsState* before = &c.state();
        const QStringList keys = prefs->keys();
        applyAll(c, c.state());
        QCOMPARE(changed.count(), 0);
        // The same address shows that the state was not even replaced by an equal copy.
        QCOMPARE(&c.state(), before);
        // Settings still at their defaults must not be written out, so the file goes on holding
        // only what was set.
        QCOMPARE(prefs->keys(), keys);
        QVERIFY(switched.isEmpty());
    }

    void languageSwitchesTheDisplayLocaleOnce() {
        SettingsController& c = freshController();
        QSignalSpy changed(&c, &NotifierBase::stateChanged);
        c.updateUILanguage(UILanguage::japanese);
        QCOMPARE(prefs->getInt(settings_keys::uiLanguage), std::optional<qint64>(6));
        QCOMPARE(c.state().locale, (LocaleCode{"ja", "JP"}));
        QCOMPARE(switched, QList<LocaleCode>{(LocaleCode{"ja", "JP"})});
        // Choosing the language already in use must neither announce a change nor switch again, so
        // both counts below are still 1 after two calls.
        c.updateUILanguage(UILanguage::japanese);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(switched.size(), 1);
        awaitTask(c.loadSettings());  // a load switches to the stored language
        QCOMPARE(switched.last(), (LocaleCode{"ja", "JP"}));
    }

    void theCatalogueFollowsTheLanguage() {
        SettingsController& c = freshController();
        app_wiring::wireApplication();  // start-up's wiring: the catalogue follows the setting
        // Both Chinese variants have the language code "zh", so the country is what tells them
        // apart: TW here, CN for the simplified one. A catalogue chosen by language code alone
        // would fail the second check.
        c.updateUILanguage(UILanguage::chineseTraditional);
        QCOMPARE(LocalizationScope::instance().locale().languageCode, QStringLiteral("zh"));
        QCOMPARE(LocalizationScope::instance().locale().countryCode, QStringLiteral("TW"));  // not Simplified Chinese
        c.updateUILanguage(UILanguage::english);
        QCOMPARE(LocalizationScope::instance().locale().languageCode, QStringLiteral("en"));
    }

    void restoreAllOnDefaultsChangesNothing() {
        SettingsController& c = freshController();
        QSignalSpy changed(&c, &NotifierBase::stateChanged);
        const QStringList keys = prefs->keys();
        c.restoreAll();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(prefs->keys(), keys);
        // A colour other than the default, so that the following restoreAll() has something to
        // undo. It writes the default value out, 4280391411 or 0xFF2196F3, and does not remove the
        // key.
        c.updateThemeColor(0xFF000000u);
        c.restoreAll();
        QCOMPARE(prefs->getInt(settings_keys::themeColor), std::optional<qint64>(4280391411));
    }

    void restoreAllResetsExactlyItsSettings() {
        SettingsController& c = freshController();
        const SettingsState changed = everythingChanged();
        applyAll(c, changed);
        c.restoreAll();
        SettingsState expected;  // the defaults of a load ...
        expected.rcloneLogFolder = rclone_path::getDefaultLogFolderPath();
        // ... but for the confirmations and notices, which stay as they were.
        expected.confirmDragAndDrop = changed.confirmDragAndDrop;
        expected.showComparisonCompleted = changed.showComparisonCompleted;
        expected.showDuplicateNameDialog = changed.showDuplicateNameDialog;
        expected.confirmDeleteFilesCompare = changed.confirmDeleteFilesCompare;
        expected.showSyncCompletedNotification = changed.showSyncCompletedNotification;
        expected.showNetworkErrorDialog = changed.showNetworkErrorDialog;
        QCOMPARE(c.state(), expected);
        QCOMPARE(switched.last(), (LocaleCode{"en", "US"}));
        // The comparison holds for a value that is present and empty, not for a missing one. It
        // therefore waits until the emptied password has been written, and reopen() cannot cut
        // that task short.
        QVERIFY(waitUntil([&] { return awaitTask(secure->getString(settings_keys::rcloneConfigPassword)) == QString(); }));
        reopen();
        // The reset has to last: a password or path that was cleared in the state but left in a
        // store would come back with this load.
        QCOMPARE(load(), expected);
    }

    void providerNeedsTheEncryptedStoreAndKeepsOneController() {
        // Both process-wide objects are dropped first, as the first part depends on there being no
        // encrypted store yet.
        SettingsController::resetForTests();
        SecureSharedPreferences::resetForTests();
        {
            StateScope scope;
            scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, prefs.get());
            // The provider does not open the encrypted store itself, since that is asynchronous.
            // Start-up has to await getInstance() first, and a read before that throws.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, scope.read(settingsControllerProvider));
        }
        awaitTask(SecureSharedPreferences::getInstance(prefs.get()));
        // Differs from the default and is written behind the controller's back, so seeing it in
        // the state proves that reading the provider started a load.
        prefs->setBool(settings_keys::startMinimized, true);
        SettingsController* first = nullptr;
        {
            StateScope scope;
            scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, prefs.get());
            first = scope.read(settingsControllerProvider)->controller;
            QVERIFY(waitUntil([&] { return first->state().startMinimized; }));
        }
        // Changed in the preference store alone. The kept controller can learn of it only by
        // loading again when the new scope reads the provider.
        prefs->setBool(settings_keys::startMinimized, false);
        StateScope scope;
        scope.overrideWithValue<PreferenceStore>(sharedPreferencesProvider, prefs.get());
        QCOMPARE(scope.read(settingsControllerProvider)->controller, first);
        QVERIFY(waitUntil([&] { return !first->state().startMinimized; }));  // one more load
        // The controller goes first, because it works on the encrypted store that is dropped next.
        SettingsController::resetForTests();
        SecureSharedPreferences::resetForTests();
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
