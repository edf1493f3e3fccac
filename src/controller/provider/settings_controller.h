#pragma once
// The one observable holder of the settings: screens watch its SettingsState; each setter replaces the state
// by a changed copy and writes the value back under the setting's key (the configuration password to the
// encrypted store). One controller per process.

#include <QCoroTask>
#include <QVariant>
#include <functional>
#include <memory>

#include "base/notifier.h"
#include "base/state_scope.h"
#include "controller/provider/settings_state.h"

class PreferenceStore;
class SecureSharedPreferences;
class SettingsController;

// The opened preference store. By itself it opens the default preference file; start-up overrides it with
// the store it has already opened.
extern const Provider<PreferenceStore> sharedPreferencesProvider;
// The scope's preference store, or nullptr when there is no scope or the store cannot be opened (logged).
PreferenceStore* sharedPreferencesOf(StateScope* scope);

// What the scope holds for the settings: the process's controller (which outlives every scope).
struct SettingsControllerRef {
    SettingsController* controller = nullptr;
    SettingsController* operator->() const { return controller; }
};
// Made on first read: needs the preference store and the process's encrypted store (throws
// std::runtime_error when either is not available yet) and starts one more load of the settings.
extern const Provider<SettingsControllerRef> settingsControllerProvider;

class SettingsController : public Notifier<SettingsState> {
public:
    // The process's controller: made on the first call, with these stores; later calls return it and ignore
    // the stores passed.
    static SettingsController& factory(PreferenceStore& preferences, SecureSharedPreferences& secure);
    // The controller when it was made, else nullptr.
    static SettingsController* instanceIfMade();
    // Forgets the process's controller (tests).
    static void resetForTests();

    // What switches the application's display language: nothing until the application's wiring makes the
    // catalogue follow (controller/app_wiring); nullptr switches nothing again.
    using LocaleSwitch = std::function<void(const LocaleCode&)>;
    static void setDisplayLocaleSwitch(LocaleSwitch localeSwitch);

    PreferenceStore& preferences() const { return preferences_; }
    SecureSharedPreferences& secureStore() const { return secure_; }

    // Replaces the state by a fresh load of the stores, then switches the display language to it.
    QCoro::Task<void> loadSettings();
    // Writes a bool, an integer or a text under `key`; a value of another kind is not written.
    QCoro::Task<void> saveSetting(QString key, QVariant value);
    // Writes the configuration password to the encrypted store.
    QCoro::Task<void> saveSecureSetting(QString value);

    // Each setter returns at once: the state changes now, the write follows. A value equal to the current one
    // changes and writes nothing.
    void updateCheckForUpdatesAutomatically(bool value);
    void updateLaunchAtLogin(bool value);
    void updateLocalRclonePort(qint64 value);
    void updateUILanguage(UILanguage value);
    void updateExplorerViewLayout(ExplorerViewLayout value);
    void updateLocalRcloneLocation(const QString& value);
    void updateLocalRcloneConfigLocation(const QString& value);
    void updateDefaultDownloadFolder(const QString& value);
    void updateDefaultUploadFolder(const QString& value);
    void updateBrightness(Brightness value);
    void updateConfirmDragAndDrop(bool value);
    void updateShowComparisonCompleted(bool value);
    void updateConfirmDeleteFilesCompare(bool value);
    void updateShowSyncCompletionNotification(bool value);
    void updateShowNetworkErrorDialog(bool value);
    void updateThemeColor(quint32 argb);
    void updateThemeMode(ThemeMode value);
    void updateShowDownloadJobs(bool value);
    void updateShowUploadJobs(bool value);
    void updateShowSyncJobs(bool value);
    void updateShowJobStateLog(bool value);
    void updateRcloneLogFolder(const QString& value);
    void updateRcloneLogFileName(const QString& value);
    void updateRcloneGlobalFlags(const QString& value);
    void updateRcloneConfigPassword(const QString& value);
    void updateRcloneConfigPasswordCommand(const QString& value);
    void updateRcloneLogLevel(RcloneLogLevel value);
    void updateRcloneLogEnabled(bool value);
    void updateKillRcloneWithApp(bool value);
    void updateStartMinimized(bool value);
    void updateAutoDetectSynologyNAS(bool value);
    void updateShowLocalCloudFolders(bool value);

    // Returns the settings to their defaults, except the confirmations and notices (drag and drop,
    // comparison completed, duplicate names, comparison deletes, sync notification, network error dialog).
    void restoreAll();

private:
    SettingsController(PreferenceStore& preferences, SecureSharedPreferences& secure);
    // Makes a new controller over the stores (the one constructor that factory() uses).
    static SettingsController* _internal(PreferenceStore& preferences, SecureSharedPreferences& secure);

    template <class T>
    void update(T SettingsState::*field, std::optional<T> SettingsState::Changes::*change, const T& value,
                const QString& key, const QVariant& stored);
    void switchDisplayLocale(const LocaleCode& locale);

    PreferenceStore& preferences_;
    SecureSharedPreferences& secure_;
};
