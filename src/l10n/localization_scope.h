#pragma once
// The catalogue in effect for the whole process, set from the interface-language setting (the application's
// wiring makes it follow the settings); every screen takes its texts through AppLocalizations::of and re-reads
// them on languageChanged.

#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "l10n/app_localizations.h"

class LocalizationScope : public QObject {
    Q_OBJECT
public:
    static LocalizationScope& instance();

    // The catalogue in effect: English until a locale is set. A catalogue that was in effect stays valid for
    // the life of the process, so that a text read before a switch can still be built after it.
    const AppLocalizations& localizations() const { return *current_; }
    // The supported locale in effect.
    const AppLocale& locale() const { return locale_; }

    // Puts the catalogue of the supported locale that `requested` matches into effect; emits
    // languageChanged when that changes the catalogue.
    void setLocale(const AppLocale& requested);

    // The supported locale that matches `requested` by language and country, else the first of its
    // language; English for a language without catalogue.
    static AppLocale resolve(const AppLocale& requested);

    // Runs `apply` with the catalogue in effect now, and again after every switch of the language for as long
    // as `owner` lives: how a screen keeps the texts it has set in the chosen language.
    static void follow(QObject* owner, std::function<void(const AppLocalizations&)> apply);

signals:
    void languageChanged();

private:
    LocalizationScope();

    // Every catalogue loaded so far, by its supported locale.
    std::vector<std::pair<AppLocale, std::unique_ptr<AppLocalizations>>> loaded_;
    AppLocale locale_;
    const AppLocalizations* current_ = nullptr;
};
