// Choosing the catalogue class for a locale, the loader's rules and the process-wide catalogue in effect.

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <typeinfo>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_tw.h"
#include "l10n/localization_scope.h"

using ClassId = const std::type_info*;
// Qt Test keeps each data cell by its meta-type, so both types must be declared before addColumn
// and QFETCH can use them. ClassId is a pointer because std::type_info cannot be copied.
Q_DECLARE_METATYPE(AppLocale)
Q_DECLARE_METATYPE(ClassId)

namespace {
// The arguments run language, country, script, but the text form puts the script in the middle:
// locale("sr", "RS", "Latn") is shown as sr_Latn_RS.
AppLocale locale(const char* language, const char* country = "", const char* script = "") {
    return AppLocale(QString::fromLatin1(language), QString::fromLatin1(country),
                     QString::fromLatin1(script));
}
const AppLocale english = locale("en");
}  // namespace

// Qt Test runs each private slot as a test, except cleanup and the slots ending in _data, which
// fill the table for the slot of the same name.
class TestLookup : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every data row. The scope is shared by the whole process,
    // so without this reset a row would start in the language left by the one before.
    void cleanup() { LocalizationScope::instance().setLocale(english); }

    void lookupChoosesTheClass_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<ClassId>("type");
        QTest::addColumn<QString>("localeName");
        // The values must be streamed in the order of the addColumn calls, with exactly the column
        // types.
        const auto row = [](const char* name, AppLocale l, ClassId type, const char* localeName) {
            QTest::newRow(name) << l << type << QString::fromLatin1(localeName);
        };
        row("de", locale("de"), &typeid(AppLocalizationsDe), "de");
        row("de_AT", locale("de", "AT"), &typeid(AppLocalizationsDe), "de");
        row("en", locale("en"), &typeid(AppLocalizationsEn), "en");
        row("en_US", locale("en", "US"), &typeid(AppLocalizationsEn), "en");
        row("en_GB", locale("en", "GB"), &typeid(AppLocalizationsEn), "en");
        row("es_ES", locale("es", "ES"), &typeid(AppLocalizationsEs), "es");
        row("fr_CA", locale("fr", "CA"), &typeid(AppLocalizationsFr), "fr");
        row("ja_JP", locale("ja", "JP"), &typeid(AppLocalizationsJa), "ja");
        row("ko_KR", locale("ko", "KR"), &typeid(AppLocalizationsKo), "ko");
        row("zh_TW", locale("zh", "TW"), &typeid(AppLocalizationsZhTw), "zh_TW");
        row("zh_Hant_TW", locale("zh", "TW", "Hant"), &typeid(AppLocalizationsZhTw), "zh_TW");
        row("zh", locale("zh"), &typeid(AppLocalizationsZh), "zh");
        row("zh_CN", locale("zh", "CN"), &typeid(AppLocalizationsZh), "zh");
        // The country TW selects the Taiwan class; Hong Kong gets plain zh.
        row("zh_HK", locale("zh", "HK"), &typeid(AppLocalizationsZh), "zh");
        row("zh_SG", locale("zh", "SG"), &typeid(AppLocalizationsZh), "zh");
        // The script alone does not select the Taiwan class either: Hant without TW still gives
        // zh.
        row("zh_Hant without country", locale("zh", "", "Hant"), &typeid(AppLocalizationsZh), "zh");
    }
    void lookupChoosesTheClass() {
        // From here on this variable hides the helper function locale(), so the helper cannot be
        // called in this body.
        QFETCH(AppLocale, locale);
        QFETCH(ClassId, type);
        QFETCH(QString, localeName);
        QVERIFY(AppLocalizations::delegate.isSupported(locale));
        const auto looked = app_localizations::lookupAppLocalizations(locale);
        // typeid of the dereferenced pointer gives the dynamic type and demands an exact match. A
        // dynamic_cast to AppLocalizationsZh would also accept the derived Taiwan class. The
        // type_info objects are compared, not their addresses, which need not be unique.
        QVERIFY2(typeid(*looked) == *type, typeid(*looked).name());
        QCOMPARE(looked->localeName, localeName);
        const auto loaded = AppLocalizations::delegate.load(locale);
        QVERIFY2(typeid(*loaded) == *type, typeid(*loaded).name());
        QCOMPARE(loaded->localeName, localeName);
    }

    void traditionalChineseDerivesFromSimplified() {
        const auto looked = app_localizations::lookupAppLocalizations(locale("zh", "TW"));
        // The exact type checks above cannot show inheritance; the cast yields null if the Taiwan
        // class stops deriving from AppLocalizationsZh.
        QVERIFY(dynamic_cast<const AppLocalizationsZh*>(looked.get()));
    }

    void unsupportedLanguage_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pt") << locale("pt") << "pt";
        QTest::newRow("pt_BR") << locale("pt", "BR") << "pt_BR";
        QTest::newRow("sr_Latn_RS") << locale("sr", "RS", "Latn") << "sr_Latn_RS";
        QTest::newRow("empty") << locale("") << "";
    }
    void unsupportedLanguage() {
        QFETCH(AppLocale, locale);
        QFETCH(QString, shown);
        QVERIFY(!AppLocalizations::delegate.isSupported(locale));
        try {
            app_localizations::lookupAppLocalizations(locale);
            // Reached only if the lookup returns normally. An exception other than
            // LocalizationError is not caught here.
            QFAIL("an unsupported locale was looked up");
        } catch (const LocalizationError& e) {
            const QString message = QString::fromUtf8(e.what());
            const QString start = "AppLocalizations.delegate failed to load unsupported locale \"" + shown +
                                  "\". This is likely an issue with the localizations generation tool. ";
            QVERIFY2(message.startsWith(start), qPrintable(message));
            // The exact advice after the fixed start is left open, but more than 20 further
            // characters must follow it.
            QVERIFY2(message.size() > start.size() + 20, qPrintable(message));
        }
    }

    void supportedLocalesInOrder() {
        const auto supported = AppLocalizations::supportedLocales();
        QStringList names;
        for (const AppLocale& l : supported) names << l.toString();
        // Compares length and order as well as content, so a new language or a reordering must be
        // repeated here.
        QCOMPARE(names, QStringList({"de", "en", "es", "fr", "ja", "ko", "zh", "zh_TW"}));
    }

    // The locales that the eight interface languages ask for, and what a stored locale of another kind gets.
    void scopeResolvesTheInterfaceLanguages_data() {
        QTest::addColumn<AppLocale>("asked");
        QTest::addColumn<ClassId>("type");
        QTest::newRow("english") << locale("en", "US") << &typeid(AppLocalizationsEn);
        QTest::newRow("korean") << locale("ko", "KR") << &typeid(AppLocalizationsKo);
        QTest::newRow("french") << locale("fr", "FR") << &typeid(AppLocalizationsFr);
        QTest::newRow("german") << locale("de", "DE") << &typeid(AppLocalizationsDe);
        QTest::newRow("chineseSimplified") << locale("zh", "CN") << &typeid(AppLocalizationsZh);
        QTest::newRow("chineseTraditional") << locale("zh", "TW") << &typeid(AppLocalizationsZhTw);
        QTest::newRow("japanese") << locale("ja", "JP") << &typeid(AppLocalizationsJa);
        QTest::newRow("spanish") << locale("es", "ES") << &typeid(AppLocalizationsEs);
        // The scope gives English for a language without a catalogue, whereas the direct lookup
        // throws for the same locale.
        QTest::newRow("unsupported pt_BR") << locale("pt", "BR") << &typeid(AppLocalizationsEn);
    }
    void scopeResolvesTheInterfaceLanguages() {
        QFETCH(AppLocale, asked);
        QFETCH(ClassId, type);
        LocalizationScope::instance().setLocale(asked);
        QObject context;
        const AppLocalizations& in = AppLocalizations::of(&context);
        QVERIFY2(typeid(in) == *type, typeid(in).name());
        // Equal addresses, not just equal types: the context object makes no difference to which
        // catalogue is returned.
        QCOMPARE(&AppLocalizations::of(nullptr), &in);
    }

    void languageSwitchIsSignalledOnce() {
        LocalizationScope& scope = LocalizationScope::instance();
        QSignalSpy changed(&scope, &LocalizationScope::languageChanged);
        const AppLocalizations& before = AppLocalizations::of(nullptr);
        // A copy of the text, taken now so that the borrowed catalogue can be checked against it
        // after the switches.
        const QString kept = before.cancel();

        scope.setLocale(locale("de", "DE"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppLocalizations::of(nullptr).localeName, QString("de"));
        // The scope reports the locale it resolved to, de, and not the de_DE that was asked for.
        QCOMPARE(scope.locale(), locale("de"));

        scope.setLocale(locale("de", "CH"));  // the same catalogue
        QCOMPARE(changed.count(), 1);

        scope.setLocale(locale("zh", "CN"));
        scope.setLocale(locale("zh", "TW"));
        // One signal for de, none for de_CH, then one each for zh and zh_TW: the two Chinese
        // catalogues count as different.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(AppLocalizations::of(nullptr).localeName, QString("zh_TW"));

        // A catalogue borrowed before the switches is still there.
        QCOMPARE(before.localeName, QString("en"));
        QCOMPARE(before.cancel(), kept);

        scope.setLocale(english);
        QCOMPARE(changed.count(), 4);
        // Going back to English must yield the very same object, not an equal new one, so
        // references taken earlier stay current.
        QCOMPARE(&AppLocalizations::of(nullptr), &before);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLookup)
#include "test_lookup.moc"
