/*
 * Holds the language in effect for the whole program and tells views when it changes. The first
 * call to instance starts it in English. A request is resolved to a supported locale, its
 * catalogue is loaded once and kept in loaded_, and languageChanged then makes followers re-read
 * their texts.
 */
#include "l10n/localization_scope.h"

#include <algorithm>
#include <iterator>

LocalizationScope& LocalizationScope::instance() {
    static LocalizationScope scope;
    return scope;
}

LocalizationScope::LocalizationScope() {
    locale_ = AppLocale(QStringLiteral("en"));
    loaded_.emplace_back(locale_, AppLocalizations::delegate.load(locale_));
    current_ = loaded_.back().second.get();
}

AppLocale LocalizationScope::resolve(const AppLocale& requested) {
    const auto supported = AppLocalizations::supportedLocales();
    // zh with HK finds no exact match here and gets plain zh from the second loop; the script is
    // not compared.
    for (const AppLocale& locale : supported) {
        if (locale.languageCode == requested.languageCode && locale.countryCode == requested.countryCode)
            return locale;
    }
    for (const AppLocale& locale : supported) {
        if (locale.languageCode == requested.languageCode) return locale;
    }
    return AppLocale(QStringLiteral("en"));
}

void LocalizationScope::setLocale(const AppLocale& requested) {
    const AppLocale match = resolve(requested);
    if (match == locale_) return;
    auto loaded =
        std::find_if(loaded_.begin(), loaded_.end(), [&](const auto& entry) { return entry.first == match; });
    if (loaded == loaded_.end()) {
        loaded_.emplace_back(match, AppLocalizations::delegate.load(match));
        loaded = std::prev(loaded_.end());
    }
    // Both are set before the signal, as the slots read the new catalogue from the scope.
    locale_ = match;
    current_ = loaded->second.get();
    emit languageChanged();
}

void LocalizationScope::follow(QObject* owner, std::function<void(const AppLocalizations&)> apply) {
    LocalizationScope& scope = instance();
    apply(scope.localizations());
    // With owner as context the connection ends when it is destroyed. apply is moved away here, so
    // the first call must come before.
    QObject::connect(&scope, &LocalizationScope::languageChanged, owner,
                     [apply = std::move(apply)] { apply(instance().localizations()); });
}
