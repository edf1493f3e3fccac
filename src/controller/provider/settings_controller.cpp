/*
 * Holds the process's single settings controller and turns a setter call into a change in memory
 * plus a write to a store. Reading settingsControllerProvider makes or fetches the controller in a
 * static slot and starts loadSettings(), which replaces the default state once the stores have
 * been read. A setter compares with state_, publishes a changed copy through setState() and then
 * starts a detached save. Most setters go through update(); the language and the configuration
 * password take their own path. The encrypted store has to be open before the provider is first
 * read.
 */
#include "controller/provider/settings_controller.h"

#include <stdexcept>

#include "base/task.h"
#include "platform/preference_store.h"
#include "util/dprint.h"
#include "util/secure_shared_preferences.h"
#include "util/rclone_path.h"

namespace {
// The slot owns the controller. As a static inside a function it exists from its first use,
// whatever the initialisation order of other globals, and the returned reference lets factory()
// fill it and resetForTests() empty it.
std::unique_ptr<SettingsController>& settingsControllerSlot() {
    static std::unique_ptr<SettingsController> controller;
    return controller;
}
// Kept outside the controller, so a switch can be set before the controller is made and survives
// resetForTests().
SettingsController::LocaleSwitch& localeSwitch() {
    static SettingsController::LocaleSwitch value;
    return value;
}
}  // namespace

const Provider<PreferenceStore> sharedPreferencesProvider{
    "sharedPreferencesProvider",
    [](StateScope&) -> std::unique_ptr<PreferenceStore> { return JsonFilePreferenceStore::open(); }};

// Only exceptions derived from std::exception become a warning and nullptr; anything else thrown
// while reading the provider reaches the caller.
PreferenceStore* sharedPreferencesOf(StateScope* scope) {
    if (!scope) return nullptr;
    try {
        return scope->read(sharedPreferencesProvider);
    } catch (const std::exception& e) {
        dprint::appLogWarning(QStringLiteral("Preferences are not available: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// Both checks run before factory(), so a failed read throws without having made a controller.
const Provider<SettingsControllerRef> settingsControllerProvider{
    "settingsControllerProvider", [](StateScope& scope) -> std::unique_ptr<SettingsControllerRef> {
        PreferenceStore* preferences = scope.read(sharedPreferencesProvider);
        if (!preferences) throw std::runtime_error("The preference store is not available yet");
        SecureSharedPreferences* secure = SecureSharedPreferences::instanceIfOpened();
        if (!secure) throw std::runtime_error("The encrypted preference store is not open yet");
        SettingsController& controller = SettingsController::factory(*preferences, *secure);
        // The load is not awaited: a reader may first see the default SettingsState and gets the
        // stored values when loadSettings() calls setState().
        task::startDetached(controller.loadSettings(), "loading the settings");
        // The unique_ptr owns just this small wrapper. The controller belongs to the static slot,
        // so destroying the wrapper does not delete it.
        return std::make_unique<SettingsControllerRef>(SettingsControllerRef{&controller});
    }};

// Starts from the default state, before anything is loaded. Both stores are held by reference and
// must outlive the controller.
SettingsController::SettingsController(PreferenceStore& preferences, SecureSharedPreferences& secure)
    : Notifier<SettingsState>(SettingsState{}), preferences_(preferences), secure_(secure) {}

// The constructor is private and out of reach of std::make_unique, hence the plain new; the caller
// takes ownership, here through the slot's reset().
SettingsController* SettingsController::_internal(PreferenceStore& preferences, SecureSharedPreferences& secure) {
    return new SettingsController(preferences, secure);
}

SettingsController& SettingsController::factory(PreferenceStore& preferences, SecureSharedPreferences& secure) {
    if (!settingsControllerSlot()) settingsControllerSlot().reset(_internal(preferences, secure));
    return *settingsControllerSlot();
}

SettingsController* SettingsController::instanceIfMade() { return settingsControllerSlot().get(); }
// Deletes the controller, so pointers and references handed out earlier become invalid. The next
// factory() call makes a new one with the stores passed to it.
void SettingsController::resetForTests() { settingsControllerSlot().reset(); }
void SettingsController::setDisplayLocaleSwitch(LocaleSwitch value) { localeSwitch() = std::move(value); }

// Calling an empty std::function throws std::bad_function_call, so the test is needed for as long
// as no switch is set.
void SettingsController::switchDisplayLocale(const LocaleCode& locale) {
    if (localeSwitch()) localeSwitch()(locale);
}

QCoro::Task<void> SettingsController::loadSettings() {
    // The controller can be destroyed while the load is suspended. The QPointer is then null, and
    // the coroutine ends before it touches a member.
    QPointer<SettingsController> self(this);
    SettingsState loaded = co_await SettingsState::createFromPreferences(preferences_, secure_);
    if (!self) co_return;
    setState(std::move(loaded));
    // Reads the language from state_, because `loaded` has been moved from by now.
    switchDisplayLocale(ui_language::locale(state_.uiLanguage));
}

// The type inside the QVariant picks the store's setter, so the int of a layout and the qint64 of
// a port both end in setInt(). A failed write is only logged; the state keeps the new value.
QCoro::Task<void> SettingsController::saveSetting(QString key, QVariant value) {
    bool saved = true;
    switch (value.typeId()) {
    case QMetaType::Bool: saved = preferences_.setBool(key, value.toBool()); break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: saved = preferences_.setInt(key, value.toLongLong()); break;
    case QMetaType::QString: saved = preferences_.setString(key, value.toString()); break;
    // Leaves without a log line, so a new setter has to pass a bool, one of the listed integer
    // types or a QString. An enum must be converted first, as updateThemeMode() does with its
    // name.
    default: co_return;
    }
    if (!saved) dprint::appLogError(QStringLiteral("Could not save the setting ") + key);
}

// Takes a copy, since the write may still be suspended when the text that the setter got by
// reference is gone. Nothing after the await uses the controller.
QCoro::Task<void> SettingsController::saveSecureSetting(QString value) {
    if (!co_await secure_.setString(settings_keys::rcloneConfigPassword, value))
        dprint::appLogError(QStringLiteral("Could not save the configuration password"));
}

// `stored` is separate from `value` because the saved form can differ from the field's type. The
// compiler rejects a field and a change of different types, but two bool settings mixed up would
// compile, so check that field, change and key belong together.
template <class T>
void SettingsController::update(T SettingsState::*field, std::optional<T> SettingsState::Changes::*change,
                                const T& value, const QString& key, const QVariant& stored) {
    if (state_.*field == value) return;
    SettingsState::Changes changes;
    changes.*change = value;
    setState(state_.copyWith(changes));
    task::startDetached(saveSetting(key, stored), "saving a setting");
}

namespace k = settings_keys;
using S = SettingsState;
using C = SettingsState::Changes;

void SettingsController::updateCheckForUpdatesAutomatically(bool v) {
    update(&S::checkForUpdatesAutomatically, &C::checkForUpdatesAutomatically, v, k::checkForUpdatesAutomatically, v);
}
void SettingsController::updateLaunchAtLogin(bool v) { update(&S::launchAtLogin, &C::launchAtLogin, v, k::launchAtLogin, v); }
void SettingsController::updateLocalRclonePort(qint64 v) {
    update(&S::localRclonePort, &C::localRclonePort, v, k::localRclonePort, QVariant::fromValue(v));
}
// Does not use update(), because language and locale must change in one setState(); otherwise a
// watcher could see the new language with the old locale. For korean, at position 1, the locale
// becomes ko/KR and the number 1 is saved.
void SettingsController::updateUILanguage(UILanguage v) {
    if (state_.uiLanguage == v) return;
    const LocaleCode locale = ui_language::localeOfPosition(ui_language::position(v));
    C changes;
    changes.uiLanguage = v;
    changes.locale = locale;
    setState(state_.copyWith(changes));
    task::startDetached(saveSetting(k::uiLanguage, ui_language::position(v)), "saving a setting");
    switchDisplayLocale(locale);
}
// Saved as the enumerator's number. The loader takes 1 as vertical and any other number as
// horizontal, so the enumerator values are part of the stored format.
void SettingsController::updateExplorerViewLayout(ExplorerViewLayout v) {
    update(&S::explorerViewLayout, &C::explorerViewLayout, v, k::explorerViewLayout, static_cast<int>(v));
}
void SettingsController::updateLocalRcloneLocation(const QString& v) {
    update(&S::localRcloneLocation, &C::localRcloneLocation, v, k::rcloneLocation, v);
}
void SettingsController::updateLocalRcloneConfigLocation(const QString& v) {
    update(&S::localRcloneConfigLocation, &C::localRcloneConfigLocation, v, k::rcloneConfigLocation, v);
}
void SettingsController::updateDefaultDownloadFolder(const QString& v) {
    update(&S::defaultDownloadFolder, &C::defaultDownloadFolder, v, k::defaultDownloadFolder, v);
}
void SettingsController::updateDefaultUploadFolder(const QString& v) {
    update(&S::defaultUploadFolder, &C::defaultUploadFolder, v, k::defaultUploadFolder, v);
}
// Saved as a bool, true for dark, and read back the same way by createFromPreferences().
void SettingsController::updateBrightness(Brightness v) {
    update(&S::brightness, &C::brightness, v, k::brightness, v == Brightness::dark);
}
void SettingsController::updateConfirmDragAndDrop(bool v) {
    update(&S::confirmDragAndDrop, &C::confirmDragAndDrop, v, k::confirmDragAndDrop, v);
}
void SettingsController::updateShowComparisonCompleted(bool v) {
    update(&S::showComparisonCompleted, &C::showComparisonCompleted, v, k::showComparisonCompleted, v);
}
void SettingsController::updateConfirmDeleteFilesCompare(bool v) {
    update(&S::confirmDeleteFilesCompare, &C::confirmDeleteFilesCompare, v, k::confirmDeleteFilesCompare, v);
}
void SettingsController::updateShowSyncCompletionNotification(bool v) {
    update(&S::showSyncCompletedNotification, &C::showSyncCompletedNotification, v, k::showSyncCompletionNotification, v);
}
void SettingsController::updateShowNetworkErrorDialog(bool v) {
    update(&S::showNetworkErrorDialog, &C::showNetworkErrorDialog, v, k::showNetworkErrorDialog, v);
}
// Widened to 64 bits so that the saved number stays positive: 0xFF000000 is written as 4278190080,
// which a signed 32-bit integer cannot hold.
void SettingsController::updateThemeColor(quint32 v) {
    update(&S::themeColor, &C::themeColor, v, k::themeColor, QVariant::fromValue(qint64(v)));
}
// Saved by name, so reordering the enumerators keeps stored values readable, while changing a text
// in enumName() does not.
void SettingsController::updateThemeMode(ThemeMode v) { update(&S::themeMode, &C::themeMode, v, k::themeMode, enumName(v)); }
void SettingsController::updateShowDownloadJobs(bool v) { update(&S::showDownloadJobs, &C::showDownloadJobs, v, k::showDownloadJobs, v); }
void SettingsController::updateShowUploadJobs(bool v) { update(&S::showUploadJobs, &C::showUploadJobs, v, k::showUploadJobs, v); }
void SettingsController::updateShowSyncJobs(bool v) { update(&S::showSyncJobs, &C::showSyncJobs, v, k::showSyncJobs, v); }
void SettingsController::updateShowJobStateLog(bool v) { update(&S::showJobStateLog, &C::showJobStateLog, v, k::showJobStateLog, v); }
void SettingsController::updateRcloneLogFolder(const QString& v) {
    update(&S::rcloneLogFolder, &C::rcloneLogFolder, v, k::rcloneLogFolder, v);
}
void SettingsController::updateRcloneLogFileName(const QString& v) {
    update(&S::rcloneLogFileName, &C::rcloneLogFileName, v, k::rcloneLogFileName, v);
}
void SettingsController::updateRcloneGlobalFlags(const QString& v) {
    update(&S::rcloneGlobalFlags, &C::rcloneGlobalFlags, v, k::rcloneGlobalFlags, v);
}
// Bypasses update(), whose save would put the password into the plain preference store.
void SettingsController::updateRcloneConfigPassword(const QString& v) {
    if (state_.rcloneConfigPassword == v) return;
    C changes;
    changes.rcloneConfigPassword = v;
    setState(state_.copyWith(changes));
    task::startDetached(saveSecureSetting(v), "saving the configuration password");
}
void SettingsController::updateRcloneConfigPasswordCommand(const QString& v) {
    update(&S::rcloneConfigPasswordCommand, &C::rcloneConfigPasswordCommand, v, k::rcloneConfigPasswordCommand, v);
}
void SettingsController::updateRcloneLogLevel(RcloneLogLevel v) {
    update(&S::rcloneLogLevel, &C::rcloneLogLevel, v, k::rcloneLogLevel, rclone_log_level::engineText(v));
}
void SettingsController::updateRcloneLogEnabled(bool v) { update(&S::rcloneLogEnabled, &C::rcloneLogEnabled, v, k::rcloneLogEnabled, v); }
void SettingsController::updateKillRcloneWithApp(bool v) {
    update(&S::killRcloneWithApp, &C::killRcloneWithApp, v, k::killRcloneWithApp, v);
}
void SettingsController::updateStartMinimized(bool v) { update(&S::startMinimized, &C::startMinimized, v, k::startMinimized, v); }
void SettingsController::updateAutoDetectSynologyNAS(bool v) {
    update(&S::autoDetectSynologyNAS, &C::autoDetectSynologyNAS, v, k::autoDetectSynologyNAS, v);
}
void SettingsController::updateShowLocalCloudFolders(bool v) {
    update(&S::showLocalCloudFolders, &C::showLocalCloudFolders, v, k::showLocalCloudFolders, v);
}

// Runs the normal setters one by one, so each setting that differs causes its own state change and
// its own save, and one already at its default causes neither. Watchers can therefore see states
// that are only partly restored.
void SettingsController::restoreAll() {
    updateUILanguage(UILanguage::english);
    updateBrightness(Brightness::light);
    updateCheckForUpdatesAutomatically(true);
    updateLaunchAtLogin(false);
    updateLocalRclonePort(SettingsState::kDefaultLocalRclonePort);
    updateExplorerViewLayout(ExplorerViewLayout::horizontal);
    // Qt treats a null and an empty QString as equal, so a location that is already "" is left
    // alone.
    updateLocalRcloneLocation(QString());
    updateLocalRcloneConfigLocation(QString());
    updateDefaultDownloadFolder(QString());
    updateDefaultUploadFolder(QString());
    updateThemeColor(SettingsState::kDefaultThemeColor);
    updateThemeMode(ThemeMode::system);
    updateShowDownloadJobs(true);
    updateShowUploadJobs(true);
    updateShowSyncJobs(true);
    updateShowJobStateLog(true);
    // Computed at the time of the call, by the same function the loader falls back to when no
    // folder is stored.
    updateRcloneLogFolder(rclone_path::getDefaultLogFolderPath());
    updateRcloneLogFileName(SettingsState::kDefaultLogFileName);
    updateRcloneGlobalFlags(SettingsState::kDefaultGlobalFlags);
    // Writes an empty text to the encrypted store; the entry is not removed.
    updateRcloneConfigPassword(QString());
    updateRcloneConfigPasswordCommand(QString());
    updateRcloneLogLevel(RcloneLogLevel::notice);
    updateRcloneLogEnabled(false);
    updateKillRcloneWithApp(true);
    updateStartMinimized(false);
    updateAutoDetectSynologyNAS(true);
    updateShowLocalCloudFolders(true);
}
