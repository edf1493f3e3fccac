/*
 * Builds a SettingsState from the stores, makes changed copies of it, and converts its enums to
 * and from texts, numbers and locales. createFromPreferences() reads the language first, then lets
 * _migrateConfigPassword() find the password and move it into the encrypted store, and then reads
 * the remaining preferences, with a fallback for each missing one. The language functions share
 * the kLanguages table, whose row order has to match the enumerator values, because the position
 * is also what gets saved. Apart from moving the password, loading writes nothing back.
 */
#include "controller/provider/settings_state.h"

#include <QStandardPaths>
#include <array>

#include "platform/credential_store.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/secure_shared_preferences.h"
#include "util/rclone_path.h"

namespace {
// The texts are read through QLatin1String, so they must stay within Latin-1; names in other
// scripts are in nativeName() instead.
struct LanguageRow {
    UILanguage member;
    const char* name;
    const char* label;
    const char* language;
    const char* country;
};
// The index of a row must equal the value of its enumerator, since row() and atPosition() index by
// it. Saved settings hold the same number, so add new languages at the end: a row inserted at
// index 4 would turn a stored 4, now Chinese Simplified, into another language. The two Chinese
// rows share "zh" and differ only in the country.
constexpr std::array<LanguageRow, 8> kLanguages = {{
    {UILanguage::english, "english", "English", "en", "US"},
    {UILanguage::korean, "korean", "Korean", "ko", "KR"},
    {UILanguage::french, "french", "French", "fr", "FR"},
    {UILanguage::german, "german", "German", "de", "DE"},
    {UILanguage::chineseSimplified, "chineseSimplified", "Chinese Simplified", "zh", "CN"},
    {UILanguage::chineseTraditional, "chineseTraditional", "Chinese Traditional", "zh", "TW"},
    {UILanguage::japanese, "japanese", "Japanese", "ja", "JP"},
    {UILanguage::spanish, "spanish", "Spanish", "es", "ES"},
}};

// at() throws std::out_of_range for a language without a row, rather than reading past the table.
const LanguageRow& row(UILanguage language) { return kLanguages.at(static_cast<size_t>(language)); }

// Falls back only when nothing is stored. A stored empty text counts as a value, so an emptied log
// file name stays empty instead of returning to the default.
template <class T>
T valueOr(const std::optional<T>& value, const T& fallback) {
    return value ? *value : fallback;
}
}  // namespace

QString enumName(UILanguage value) { return QLatin1String(row(value).name); }
QString enumName(RcloneLogLevel value) {
    switch (value) {
    case RcloneLogLevel::debug: return QStringLiteral("debug");
    case RcloneLogLevel::info: return QStringLiteral("info");
    case RcloneLogLevel::notice: return QStringLiteral("notice");
    case RcloneLogLevel::error: return QStringLiteral("error");
    }
    // Reached only by a value that is none of the enumerators; the result is a null string.
    return {};
}
// Anything but vertical gives "horizontal", in line with how the loader treats unknown layout
// numbers.
QString enumName(ExplorerViewLayout value) {
    return value == ExplorerViewLayout::vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}
QString enumName(Brightness value) { return value == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"); }
QString enumName(ThemeMode value) {
    switch (value) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    }
    return {};
}

namespace ui_language {
// Built once, on the first call, from the table, so a language added there appears here without
// further change. The reference stays valid until the program ends.
const QList<UILanguage>& values() {
    static const QList<UILanguage> all = [] {
        QList<UILanguage> list;
        for (const LanguageRow& r : kLanguages) list << r.member;
        return list;
    }();
    return all;
}
QString label(UILanguage language) { return QLatin1String(row(language).label); }
// Compares the English label exactly, including case: "Korean" is found, while "korean" gives
// nullopt.
std::optional<UILanguage> fromLabel(const QString& label) {
    for (const LanguageRow& r : kLanguages)
        if (label == QLatin1String(r.label)) return r.member;
    return std::nullopt;
}
QString nativeName(UILanguage language) {
    switch (language) {
        case UILanguage::english: return QStringLiteral("English");
        case UILanguage::korean: return QStringLiteral("한국어");
        case UILanguage::french: return QStringLiteral("Français");
        case UILanguage::german: return QStringLiteral("Deutsch");
        case UILanguage::chineseSimplified: return QStringLiteral("简体中文");
        case UILanguage::chineseTraditional: return QStringLiteral("繁體中文");
        case UILanguage::japanese: return QStringLiteral("日本語");
        case UILanguage::spanish: return QStringLiteral("Español");
    }
    // Used for a language without a case above. It gives the English label, which still needs a
    // row in the table.
    return label(language);
}
QString toString(UILanguage language) { return QStringLiteral("UILanguage.") + enumName(language); }
int position(UILanguage language) { return static_cast<int>(language); }
// The range is checked on the signed 64-bit number, before the cast to size_t could turn a
// negative one into a huge index. With eight rows, 0 to 7 are valid, and -1 or 8 gives nullopt.
std::optional<UILanguage> atPosition(qint64 position) {
    if (position < 0 || position >= qint64(kLanguages.size())) return std::nullopt;
    return kLanguages[size_t(position)].member;
}
LocaleCode locale(UILanguage language) {
    return {QLatin1String(row(language).language), QLatin1String(row(language).country)};
}
// A position outside the table gives the English locale: 5 becomes zh/TW, 8 becomes en/US.
LocaleCode localeOfPosition(qint64 position) { return locale(atPosition(position).value_or(UILanguage::english)); }
}  // namespace ui_language

namespace rclone_log_level {
const QList<RcloneLogLevel>& values() {
    static const QList<RcloneLogLevel> all{RcloneLogLevel::debug, RcloneLogLevel::info, RcloneLogLevel::notice,
                                           RcloneLogLevel::error};
    return all;
}
// Upper-cases the enumerator's name, so notice becomes "NOTICE".
QString engineText(RcloneLogLevel level) { return enumName(level).toUpper(); }
QString toString(RcloneLogLevel level) { return QStringLiteral("RcloneLogLevel.") + enumName(level); }
}  // namespace rclone_log_level

namespace settings_state {
// Also the list of candidates that the loader passes to enumByName(), so a mode left out here
// could not be restored from its stored name.
const QList<ThemeMode>& themeModes() {
    static const QList<ThemeMode> all{ThemeMode::system, ThemeMode::light, ThemeMode::dark};
    return all;
}
const QList<ExplorerViewLayout>& explorerViewLayouts() {
    static const QList<ExplorerViewLayout> all{ExplorerViewLayout::horizontal, ExplorerViewLayout::vertical};
    return all;
}
}  // namespace settings_state

// Leaves this state untouched and changes a copy. A new field in Changes needs its own line below,
// or a setter's change to it is lost without an error. Language and locale are taken separately,
// so the caller has to set both.
SettingsState SettingsState::copyWith(const Changes& c) const {
    SettingsState s = *this;
    // Tests whether the optional is set, not what it holds, so a change to false, 0 or an empty
    // text is applied as well.
    auto take = [](auto& field, const auto& change) {
        if (change) field = *change;
    };
    take(s.checkForUpdatesAutomatically, c.checkForUpdatesAutomatically);
    take(s.launchAtLogin, c.launchAtLogin);
    take(s.localRclonePort, c.localRclonePort);
    take(s.uiLanguage, c.uiLanguage);
    take(s.locale, c.locale);
    take(s.explorerViewLayout, c.explorerViewLayout);
    take(s.localRcloneLocation, c.localRcloneLocation);
    take(s.localRcloneConfigLocation, c.localRcloneConfigLocation);
    take(s.defaultDownloadFolder, c.defaultDownloadFolder);
    take(s.defaultUploadFolder, c.defaultUploadFolder);
    take(s.brightness, c.brightness);
    take(s.confirmDragAndDrop, c.confirmDragAndDrop);
    take(s.showComparisonCompleted, c.showComparisonCompleted);
    take(s.confirmDeleteFilesCompare, c.confirmDeleteFilesCompare);
    take(s.showSyncCompletedNotification, c.showSyncCompletedNotification);
    take(s.showNetworkErrorDialog, c.showNetworkErrorDialog);
    take(s.themeColor, c.themeColor);
    take(s.themeMode, c.themeMode);
    take(s.showDownloadJobs, c.showDownloadJobs);
    take(s.showUploadJobs, c.showUploadJobs);
    take(s.showSyncJobs, c.showSyncJobs);
    take(s.showJobStateLog, c.showJobStateLog);
    take(s.rcloneLogFolder, c.rcloneLogFolder);
    take(s.rcloneLogFileName, c.rcloneLogFileName);
    take(s.rcloneGlobalFlags, c.rcloneGlobalFlags);
    take(s.rcloneConfigPassword, c.rcloneConfigPassword);
    take(s.rcloneConfigPasswordCommand, c.rcloneConfigPasswordCommand);
    take(s.rcloneLogLevel, c.rcloneLogLevel);
    take(s.rcloneLogEnabled, c.rcloneLogEnabled);
    take(s.killRcloneWithApp, c.killRcloneWithApp);
    take(s.startMinimized, c.startMinimized);
    take(s.autoDetectSynologyNAS, c.autoDetectSynologyNAS);
    take(s.showLocalCloudFolders, c.showLocalCloudFolders);
    return s;
}

// Looks for the password in the credential store, then in the plain preferences, then in the
// encrypted store, and takes the first that is not empty. A password found in one of the first two
// is copied into the encrypted store on the way. The result holds a value on each path, an empty
// text when no password exists. The three stores are used across awaits and must outlive the task.
QCoro::Task<std::optional<QString>> SettingsState::_migrateConfigPassword(PreferenceStore& preferences,
                                                                          SecureSharedPreferences& secure,
                                                                          CredentialStore& credentials) {
    const QString& name = settings_keys::rcloneConfigPassword;
    const CredentialRead held = co_await credentials.read(name);
    // An unreadable credential store does not end the search; the other two places are still
    // tried.
    if (held.status == CredentialRead::Status::failed) {
        dprint::appLogWarning(QStringLiteral("Could not read the credential store: ") + held.error);
    } else if (held.status == CredentialRead::Status::found && !held.value.isEmpty()) {
        // The old copies go only once the encrypted one is safely written.
        if (co_await secure.setString(name, held.value)) {
            if (!co_await credentials.remove(name))
                dprint::appLogWarning(QStringLiteral("Could not remove the configuration password from the credential store"));
            preferences.remove(name);
        } else {
            dprint::appLogError(QStringLiteral("Could not move the configuration password into the encrypted store"));
        }
        // Returned even when the encrypted write failed, so the password is usable now. The old
        // copies are then still in place, and the next load tries the move again.
        co_return held.value;
    }
    const std::optional<QString> plain = preferences.getString(name);
    if (plain && !plain->isEmpty()) {
        // Same order as above: the plain copy is removed only after the encrypted write has
        // succeeded.
        if (co_await secure.setString(name, *plain))
            preferences.remove(name);
        else
            dprint::appLogError(QStringLiteral("Could not move the configuration password into the encrypted store"));
        co_return plain;
    }
    // Reached when neither older place held a password, which is the normal case once the move is
    // done.
    const std::optional<QString> stored = co_await secure.getString(name);
    co_return stored.value_or(QString());
}

QCoro::Task<SettingsState> SettingsState::createFromPreferences(PreferenceStore& p, SecureSharedPreferences& secure,
                                                                CredentialStore* credentials) {
    namespace k = settings_keys;
    SettingsState s;
    // Two fallbacks: no stored number counts as position 0, which is English, and a number outside
    // the table, such as 8, gives English too.
    s.uiLanguage = ui_language::atPosition(p.getInt(k::uiLanguage).value_or(0)).value_or(UILanguage::english);
    // The locale is derived from the language and not read from the store, so the two agree after
    // a load.
    s.locale = ui_language::locale(s.uiLanguage);
    CredentialStore& creds = credentials ? *credentials : CredentialStore::instance();
    // The one await in this function. The preferences below are read afterwards without
    // suspending, so they come from a single uninterrupted pass.
    s.rcloneConfigPassword = (co_await _migrateConfigPassword(p, secure, creds)).value_or(QString());

    // An untouched default state, used as the source of fallbacks, so that most defaults are set
    // in one place, the SettingsState type.
    const SettingsState d;
    s.checkForUpdatesAutomatically = p.getBool(k::checkForUpdatesAutomatically).value_or(d.checkForUpdatesAutomatically);
    s.launchAtLogin = p.getBool(k::launchAtLogin).value_or(d.launchAtLogin);
    s.localRclonePort = p.getInt(k::localRclonePort).value_or(d.localRclonePort);
    // Stored as a bool, true for dark; light when nothing is stored.
    s.brightness = p.getBool(k::brightness).value_or(false) ? Brightness::dark : Brightness::light;
    s.confirmDragAndDrop = p.getBool(k::confirmDragAndDrop).value_or(d.confirmDragAndDrop);
    s.showComparisonCompleted = p.getBool(k::showComparisonCompleted).value_or(d.showComparisonCompleted);
    s.showDuplicateNameDialog = p.getBool(k::showDuplicateNameDialog).value_or(d.showDuplicateNameDialog);
    s.confirmDeleteFilesCompare = p.getBool(k::confirmDeleteFilesCompare).value_or(d.confirmDeleteFilesCompare);
    s.showSyncCompletedNotification = p.getBool(k::showSyncCompletionNotification).value_or(d.showSyncCompletedNotification);
    s.showNetworkErrorDialog = p.getBool(k::showNetworkErrorDialog).value_or(d.showNetworkErrorDialog);
    // Keeps the low 32 bits, so a colour stored as a negative number still loads: -16777216
    // becomes 0xFF000000.
    s.themeColor = static_cast<quint32>(p.getInt(k::themeColor).value_or(d.themeColor) & 0xFFFFFFFFll);
    s.themeMode = settings_state::enumByName(settings_state::themeModes(), p.getString(k::themeMode)).value_or(ThemeMode::system);
    const qint64 layout = p.getInt(k::explorerViewLayout).value_or(0);
    // Only 1 means vertical. A missing value counts as 0 and, like any other number, gives
    // horizontal.
    s.explorerViewLayout = layout == 1 ? ExplorerViewLayout::vertical : ExplorerViewLayout::horizontal;
    s.localRcloneLocation = valueOr(p.getString(k::rcloneLocation), d.localRcloneLocation);
    s.localRcloneConfigLocation = valueOr(p.getString(k::rcloneConfigLocation), d.localRcloneConfigLocation);
    s.defaultDownloadFolder = valueOr(p.getString(k::defaultDownloadFolder), d.defaultDownloadFolder);
    s.defaultUploadFolder = valueOr(p.getString(k::defaultUploadFolder), d.defaultUploadFolder);
    s.showDownloadJobs = p.getBool(k::showDownloadJobs).value_or(d.showDownloadJobs);
    s.showUploadJobs = p.getBool(k::showUploadJobs).value_or(d.showUploadJobs);
    s.showSyncJobs = p.getBool(k::showSyncJobs).value_or(d.showSyncJobs);
    s.showJobStateLog = p.getBool(k::showJobStateLog).value_or(d.showJobStateLog);
    const std::optional<QString> logFolder = p.getString(k::rcloneLogFolder);
    // The default folder is worked out only when no folder is stored; it comes from rclone_path
    // and not from the default state.
    s.rcloneLogFolder = logFolder ? *logFolder : rclone_path::getDefaultLogFolderPath();
    s.rcloneLogFileName = valueOr(p.getString(k::rcloneLogFileName), d.rcloneLogFileName);
    s.rcloneGlobalFlags = valueOr(p.getString(k::rcloneGlobalFlags), d.rcloneGlobalFlags);
    s.rcloneConfigPasswordCommand = valueOr(p.getString(k::rcloneConfigPasswordCommand), d.rcloneConfigPasswordCommand);
    s.rcloneLogLevel = settings_state::enumByName(rclone_log_level::values(), p.getString(k::rcloneLogLevel))
                           .value_or(RcloneLogLevel::notice);
    s.rcloneLogEnabled = p.getBool(k::rcloneLogEnabled).value_or(d.rcloneLogEnabled);
    s.killRcloneWithApp = p.getBool(k::killRcloneWithApp).value_or(d.killRcloneWithApp);
    s.startMinimized = p.getBool(k::startMinimized).value_or(d.startMinimized);
    s.autoDetectSynologyNAS = p.getBool(k::autoDetectSynologyNAS).value_or(d.autoDetectSynologyNAS);
    s.showLocalCloudFolders = p.getBool(k::showLocalCloudFolders).value_or(d.showLocalCloudFolders);
    co_return s;
}
