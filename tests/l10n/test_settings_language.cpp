// The interface-language setting puts its catalogue into effect, over a real preference file.

#include <QFile>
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

using namespace test_support;

// Checks that a picked or stored interface language changes the catalogue that
// AppLocalizations::of hands out, by way of the application's own wiring. controller() builds the
// chain of preference file, secure store and settings controller afresh, and the tests then read
// the locale name in effect. The controller and the localization scope outlive a single test, so
// cleanup resets both, and init removes the file left by the test before.
Q_DECLARE_METATYPE(UILanguage)

class TestSettingsLanguage : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Installed by address in initTestCase and withdrawn in cleanupTestCase, while this object
    // still exists.
    MemoryCredentialStore credentials;
    // Declared before the secure store, which is opened on it: members are destroyed in reverse
    // order, so the secure store goes first.
    std::unique_ptr<JsonFilePreferenceStore> prefs;
    std::unique_ptr<SecureSharedPreferences> secure;

    QString file() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // Tears the old chain down from its user end, controller before secure store before
    // preferences, because the later parts are built on references to the earlier ones. Calling it
    // again acts like a restart on the same file.
    SettingsController& controller() {
        SettingsController::resetForTests();
        secure.reset();
        prefs = JsonFilePreferenceStore::open(file());
        SecureSharedPreferences::DeviceIdentity id;
        id.userName = QStringLiteral("tester");
        id.computerName = QStringLiteral("bench");
        secure = awaitTask(SecureSharedPreferences::open(*prefs, id));
        SettingsController& c = SettingsController::factory(*prefs, *secure);
        awaitTask(c.loadSettings());
        return c;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        CredentialStore::setInstanceForTests(&credentials);
        app_wiring::wireApplication();
    }
    void init() { QFile::remove(file()); }
    void cleanup() {
        SettingsController::resetForTests();
        LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en")));
    }
    void cleanupTestCase() {
        SettingsController::setDisplayLocaleSwitch({});
        CredentialStore::setInstanceForTests(nullptr);
    }

    void pickedLanguageTakesEffect_data() {
        QTest::addColumn<UILanguage>("language");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("korean") << UILanguage::korean << "ko";
        QTest::newRow("french") << UILanguage::french << "fr";
        QTest::newRow("german") << UILanguage::german << "de";
        QTest::newRow("chineseSimplified") << UILanguage::chineseSimplified << "zh";
        QTest::newRow("chineseTraditional") << UILanguage::chineseTraditional << "zh_TW";
        QTest::newRow("japanese") << UILanguage::japanese << "ja";
        QTest::newRow("spanish") << UILanguage::spanish << "es";
    }
    void pickedLanguageTakesEffect() {
        QFETCH(UILanguage, language);
        QFETCH(QString, localeName);
        SettingsController& c = controller();
        QCOMPARE(AppLocalizations::of(nullptr).localeName, QString("en"));
        // Set up after the settings are loaded, so a signal sent during loading is not counted.
        QSignalSpy changed(&LocalizationScope::instance(), &LocalizationScope::languageChanged);
        c.updateUILanguage(language);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppLocalizations::of(nullptr).localeName, localeName);

        // Back to English, as a restore of the defaults does.
        c.updateUILanguage(UILanguage::english);
        // The spy keeps counting: one change for the picked language and one for the return to
        // English.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(AppLocalizations::of(nullptr).localeName, QString("en"));
    }

    void storedLanguageTakesEffectOnLoad() {
        QFile seeded(file());
        QVERIFY(seeded.open(QIODevice::WriteOnly));
        seeded.write("{\"kelvo.uiLanguage\": " +
                     QByteArray::number(ui_language::position(UILanguage::chineseTraditional)) + "}");
        // Closing writes out the buffered bytes before the controller opens the same file.
        seeded.close();
        controller();
        QCOMPARE(AppLocalizations::of(nullptr).localeName, QString("zh_TW"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsLanguage)
#include "test_settings_language.moc"
