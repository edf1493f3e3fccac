/*
 * Picks and builds the message catalogue for a locale and supplies the helpers with which the
 * language classes choose plural forms and print arguments. LocalizationScope loads a catalogue
 * through the delegate, which passes the work to lookupAppLocalizations, and of hands out the one
 * in effect. The list of supported locales and the chain of tests in that lookup must agree: a
 * listed language without a branch would pass isSupported and then throw on load.
 */
#include "l10n/app_localizations.h"

#include <QStringList>
#include <algorithm>

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/app_localizations_zh_tw.h"
#include "l10n/localization_scope.h"
#include "model/operation_status.h"

QString AppLocale::toString() const {
    // The order is language, script, country, though the constructor takes the country second. zh
    // with country TW gives zh_TW, the empty script leaving no doubled underscore.
    QStringList codes{languageCode};
    if (!scriptCode.isEmpty()) codes.append(scriptCode);
    if (!countryCode.isEmpty()) codes.append(countryCode);
    return codes.join(QLatin1Char('_'));
}

const AppLocalizationsDelegate AppLocalizations::delegate{};

AppLocalizations::AppLocalizations(QString localeName) : localeName(std::move(localeName)) {}

AppLocalizations::~AppLocalizations() = default;

const AppLocalizations& AppLocalizations::of(const QObject*) {
    // The reference stays valid after a language change, since the scope keeps the catalogues it
    // has loaded, but its texts are then those of the old language.
    return LocalizationScope::instance().localizations();
}

std::span<const AppLocale> AppLocalizations::supportedLocales() {
    // The array is static because the returned span does not own it. Plain zh must stand before zh
    // with TW, as LocalizationScope::resolve falls back to the first entry of a language.
    static const AppLocale locales[] = {
        AppLocale(QStringLiteral("de")), AppLocale(QStringLiteral("en")),
        AppLocale(QStringLiteral("es")), AppLocale(QStringLiteral("fr")),
        AppLocale(QStringLiteral("ja")), AppLocale(QStringLiteral("ko")),
        AppLocale(QStringLiteral("zh")), AppLocale(QStringLiteral("zh"), QStringLiteral("TW")),
    };
    return locales;
}

AppLocalizations::PluralCategory AppLocalizations::pluralCategory(qint64 count) const {
    // Exact counts first: 0 and 1 have forms of their own in every language. Each language gives only the
    // forms zero, one and other, so whatever further category its plural rules would give a count ("few",
    // "many"), the other form is the one shown.
    if (count == 0) return PluralCategory::zero;
    if (count == 1) return PluralCategory::one;
    // Negative counts end here too: -1 gives other.
    return PluralCategory::other;
}

bool AppLocalizations::takesOneForm(qint64 count) const {
    // So 0 gives false in English and true in French, although pluralCategory puts 0 under zero in
    // both.
    return count == 1 || (count == 0 && localeName == QLatin1String("fr"));
}

QString AppLocalizations::textOf(qint64 value) {
    return QString::number(value);
}

QString AppLocalizations::textOf(OperationStatus status) {
    return operationStatusText(status);
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
    const auto supported = AppLocalizations::supportedLocales();
    // zh with country HK is supported through its language, and lookupAppLocalizations gives it
    // the plain zh catalogue.
    return std::any_of(supported.begin(), supported.end(),
                       [&](const AppLocale& s) { return s.languageCode == locale.languageCode; });
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale) const {
    return app_localizations::lookupAppLocalizations(locale);
}

namespace app_localizations {

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
    const QString& language = locale.languageCode;
    // Must be tested before the plain zh branch, which would otherwise take TW as well.
    if (language == QLatin1String("zh") && locale.countryCode == QLatin1String("TW"))
        return std::make_unique<AppLocalizationsZhTw>();
    if (language == QLatin1String("de")) return std::make_unique<AppLocalizationsDe>();
    if (language == QLatin1String("en")) return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("es")) return std::make_unique<AppLocalizationsEs>();
    if (language == QLatin1String("fr")) return std::make_unique<AppLocalizationsFr>();
    if (language == QLatin1String("ja")) return std::make_unique<AppLocalizationsJa>();
    if (language == QLatin1String("ko")) return std::make_unique<AppLocalizationsKo>();
    if (language == QLatin1String("zh")) return std::make_unique<AppLocalizationsZh>();
    const QString message = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") +
                            locale.toString() +
                            QStringLiteral(
                                "\". This is likely an issue with the localizations generation tool. Please "
                                "report it with a small sample that shows it and the configuration of the "
                                "catalogue generator that was used.");
    throw LocalizationError(message.toStdString());
}
}  // namespace app_localizations
