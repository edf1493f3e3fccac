#pragma once
// The message catalogue: every text that the user interface shows, by key. One class per interface language
// derives from AppLocalizations; the members of the keys and the language classes are generated at build
// time from the data files app_<locale>.json beside this header (see gen_catalogue.py).
// Screens take the catalogue in effect with AppLocalizations::of(this) and follow
// LocalizationScope::languageChanged (l10n/localization_scope.h) to re-read their texts.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

class QObject;
class AppLocalizationsDelegate;
enum class OperationStatus;

// A locale as the catalogue sees it: the codes as given, an absent one empty.
struct AppLocale {
    AppLocale() = default;
    explicit AppLocale(QString languageCode, QString countryCode = {}, QString scriptCode = {})
        : languageCode(std::move(languageCode)),
          countryCode(std::move(countryCode)),
          scriptCode(std::move(scriptCode)) {}

    QString languageCode;
    QString countryCode;
    QString scriptCode;

    // The codes joined by underscores, as in pt_BR or zh_Hant_TW.
    QString toString() const;
    bool operator==(const AppLocale&) const = default;
};

// Raised by a lookup of a locale for which there is no catalogue.
class LocalizationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppLocalizations {
public:
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // The locale this catalogue was made for: "de", "en", "es", "fr", "ja", "ko", "zh" or "zh_TW".
    const QString localeName;

    // The catalogue in effect at a view context (a widget, or any object a screen hands on; absent is
    // allowed). One scope encloses every view, so there always is one.
    static const AppLocalizations& of(const QObject* context);

    // The loader that the localization scope uses.
    static const AppLocalizationsDelegate delegate;
    // de, en, es, fr, ja, ko, zh and zh_TW, in this order.
    static std::span<const AppLocale> supportedLocales();

    // One member per message key, generated from app_en.json: `QString cancel() const` for a plain text,
    // `QString jobStartedMessage(const QString& title) const` for a message with arguments.
#include "l10n/app_localizations_keys.inc"

protected:
    explicit AppLocalizations(QString localeName);

    // The form of a plural message for `count`.
    enum class PluralCategory { zero, one, other };
    PluralCategory pluralCategory(qint64 count) const;
    // Whether the word after `count` takes its one form ("1 file"): for 1, and in French also for 0.
    bool takesOneForm(qint64 count) const;

    // The text forms of the arguments of a message.
    static QString textOf(qint64 value);  // decimal digits, "-" when negative, no grouping
    static const QString& textOf(const QString& value) {
        return value;
    }
    static QString textOf(OperationStatus status);  // "OperationStatus." and the status name
};

class AppLocalizationsDelegate {
public:
    // True when the language is one of the catalogue's; the script and the country are not looked at.
    bool isSupported(const AppLocale& locale) const;
    // The catalogue for `locale`, made at once (loading never waits).
    std::unique_ptr<AppLocalizations> load(const AppLocale& locale) const;
};

namespace app_localizations {
// A new catalogue of the class that fits `locale`: Traditional Chinese for zh with country TW, otherwise by
// the language alone. Raises LocalizationError for a language without catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
}  // namespace app_localizations
