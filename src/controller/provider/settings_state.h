#pragma once
// Every user setting of the application, as one immutable record read from the preference store (and from
// the encrypted store for the engine configuration password). A change makes a changed copy (copyWith).

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "model/brightness.h"

class PreferenceStore;
class SecureSharedPreferences;
class CredentialStore;

enum class UILanguage { english, korean, french, german, chineseSimplified, chineseTraditional, japanese, spanish };
enum class RcloneLogLevel { debug, info, notice, error };
enum class ExplorerViewLayout { horizontal, vertical };
enum class ThemeMode { system, light, dark };

// A locale as a language code and a country code ("ja", "JP").
struct LocaleCode {
    QString languageCode;
    QString countryCode;
    QString toString() const { return languageCode + QLatin1Char('_') + countryCode; }
    bool operator==(const LocaleCode&) const = default;
};

// The members' names ("english", "chineseSimplified", "notice", "vertical", "dark", ...).
QString enumName(UILanguage value);
QString enumName(RcloneLogLevel value);
QString enumName(ExplorerViewLayout value);
QString enumName(Brightness value);
QString enumName(ThemeMode value);

namespace ui_language {
const QList<UILanguage>& values();
// "English", "Korean", ..., "Chinese Simplified", ...: what the language selector shows.
QString label(UILanguage language);
std::optional<UILanguage> fromLabel(const QString& label);
// The language's name in that language ("Deutsch", "日本語"), as a language picker shows it whatever the
// language in effect.
QString nativeName(UILanguage language);
// "UILanguage.english"
QString toString(UILanguage language);
int position(UILanguage language);
// The member at a stored position, nothing outside 0 to 7.
std::optional<UILanguage> atPosition(qint64 position);
LocaleCode locale(UILanguage language);
// The locale of a position; en, US outside the table.
LocaleCode localeOfPosition(qint64 position);
}  // namespace ui_language

namespace rclone_log_level {
const QList<RcloneLogLevel>& values();
// "DEBUG", "INFO", "NOTICE", "ERROR": what is stored and what the engine receives.
QString engineText(RcloneLogLevel level);
// "RcloneLogLevel.notice"
QString toString(RcloneLogLevel level);
}  // namespace rclone_log_level

namespace settings_state {
// The first member whose name equals `name`, ignoring letter case; nothing for an absent or unknown name.
template <class E>
std::optional<E> enumByName(const QList<E>& members, const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString wanted = name->toLower();
    for (E member : members)
        if (enumName(member).toLower() == wanted) return member;
    return std::nullopt;
}
const QList<ThemeMode>& themeModes();
const QList<ExplorerViewLayout>& explorerViewLayouts();
}  // namespace settings_state

// The preference keys of the settings.
namespace settings_keys {
inline const QString checkForUpdatesAutomatically = QStringLiteral("kelvo.checkForUpdatesAutomatically");
inline const QString launchAtLogin = QStringLiteral("kelvo.launchAtLogin");
inline const QString localRclonePort = QStringLiteral("kelvo.localRclonePort");
inline const QString uiLanguage = QStringLiteral("kelvo.uiLanguage");
inline const QString explorerViewLayout = QStringLiteral("kelvo.explorerViewLayout");
inline const QString rcloneLocation = QStringLiteral("kelvo.rcloneLocation");
inline const QString rcloneConfigLocation = QStringLiteral("kelvo.rcloneConfigLocation");
inline const QString defaultDownloadFolder = QStringLiteral("kelvo.defaultDownloadFolder");
inline const QString defaultUploadFolder = QStringLiteral("kelvo.defaultUploadFolder");
inline const QString brightness = QStringLiteral("kelvo.brightness");
inline const QString confirmDragAndDrop = QStringLiteral("kelvo.confirmDragAndDrop");
inline const QString showComparisonCompleted = QStringLiteral("kelvo.showComparisonCompleted");
inline const QString showDuplicateNameDialog = QStringLiteral("kelvo.showDuplicateNameDialog");
inline const QString confirmDeleteFilesCompare = QStringLiteral("kelvo.confirmDeleteFilesCompare");
inline const QString showSyncCompletionNotification = QStringLiteral("kelvo.showSyncCompletionNotification");
inline const QString showNetworkErrorDialog = QStringLiteral("kelvo.showNetworkErrorDialog");
inline const QString themeColor = QStringLiteral("kelvo.themeColor");
inline const QString themeMode = QStringLiteral("kelvo.themeMode");
inline const QString showDownloadJobs = QStringLiteral("kelvo.showDownloadJobs");
inline const QString showUploadJobs = QStringLiteral("kelvo.showUploadJobs");
inline const QString showSyncJobs = QStringLiteral("kelvo.showSyncJobs");
inline const QString showJobStateLog = QStringLiteral("kelvo.showJobStateLog");
inline const QString rcloneLogFolder = QStringLiteral("kelvo.rcloneLogFolder");
inline const QString rcloneLogFileName = QStringLiteral("kelvo.rcloneLogFileName");
inline const QString rcloneGlobalFlags = QStringLiteral("kelvo.rcloneGlobalFlags");
// A name of the encrypted store (and of the older places the password is moved out of).
inline const QString rcloneConfigPassword = QStringLiteral("kelvo.rcloneConfigPassword");
inline const QString rcloneConfigPasswordCommand = QStringLiteral("kelvo.rcloneConfigPasswordCommand");
inline const QString rcloneLogLevel = QStringLiteral("kelvo.rcloneLogLevel");
inline const QString rcloneLogEnabled = QStringLiteral("kelvo.rcloneLogEnabled");
inline const QString killRcloneWithApp = QStringLiteral("kelvo.killRcloneWithApp");
inline const QString startMinimized = QStringLiteral("kelvo.startMinimized");
inline const QString autoDetectSynologyNAS = QStringLiteral("kelvo.autoDetectSynologyNAS");
inline const QString showLocalCloudFolders = QStringLiteral("kelvo.showLocalCloudFolders");
}  // namespace settings_keys

class SettingsState {
public:
    static constexpr quint32 kDefaultThemeColor = 0xFF2196F3u;  // the standard material blue
    static inline const QString kDefaultLogFileName = QStringLiteral("rclone.log");
    static inline const QString kDefaultGlobalFlags = QStringLiteral("--s3-directory-markers");
    static constexpr qint64 kDefaultLocalRclonePort = 5572;

    bool checkForUpdatesAutomatically = true;
    bool launchAtLogin = false;
    qint64 localRclonePort = kDefaultLocalRclonePort;
    UILanguage uiLanguage = UILanguage::english;
    LocaleCode locale{QStringLiteral("en"), QStringLiteral("US")};
    ExplorerViewLayout explorerViewLayout = ExplorerViewLayout::horizontal;
    QString localRcloneLocation;
    QString localRcloneConfigLocation;
    QString defaultDownloadFolder;
    QString defaultUploadFolder;
    Brightness brightness = Brightness::light;
    bool confirmDragAndDrop = true;
    bool showComparisonCompleted = true;
    bool showDuplicateNameDialog = true;
    bool confirmDeleteFilesCompare = true;
    bool showSyncCompletedNotification = true;
    bool showNetworkErrorDialog = true;
    quint32 themeColor = kDefaultThemeColor;  // ARGB
    ThemeMode themeMode = ThemeMode::system;
    bool showDownloadJobs = true;
    bool showUploadJobs = true;
    bool showSyncJobs = true;
    bool showJobStateLog = true;
    QString rcloneLogFolder;  // a load of an absent key gives the Documents folder
    QString rcloneLogFileName = kDefaultLogFileName;
    QString rcloneGlobalFlags = kDefaultGlobalFlags;
    QString rcloneConfigPassword;
    QString rcloneConfigPasswordCommand;
    RcloneLogLevel rcloneLogLevel = RcloneLogLevel::notice;
    bool rcloneLogEnabled = false;
    bool killRcloneWithApp = true;
    bool startMinimized = false;
    bool autoDetectSynologyNAS = true;
    bool showLocalCloudFolders = true;

    bool operator==(const SettingsState&) const = default;

    // The fields that a change gives; every field left out keeps its value (`showDuplicateNameDialog` always
    // does). A language change passes the locale too.
    struct Changes {
        std::optional<bool> checkForUpdatesAutomatically;
        std::optional<bool> launchAtLogin;
        std::optional<qint64> localRclonePort;
        std::optional<UILanguage> uiLanguage;
        std::optional<LocaleCode> locale;
        std::optional<ExplorerViewLayout> explorerViewLayout;
        std::optional<QString> localRcloneLocation;
        std::optional<QString> localRcloneConfigLocation;
        std::optional<QString> defaultDownloadFolder;
        std::optional<QString> defaultUploadFolder;
        std::optional<Brightness> brightness;
        std::optional<bool> confirmDragAndDrop;
        std::optional<bool> showComparisonCompleted;
        std::optional<bool> confirmDeleteFilesCompare;
        std::optional<bool> showSyncCompletedNotification;
        std::optional<bool> showNetworkErrorDialog;
        std::optional<quint32> themeColor;
        std::optional<ThemeMode> themeMode;
        std::optional<bool> showDownloadJobs;
        std::optional<bool> showUploadJobs;
        std::optional<bool> showSyncJobs;
        std::optional<bool> showJobStateLog;
        std::optional<QString> rcloneLogFolder;
        std::optional<QString> rcloneLogFileName;
        std::optional<QString> rcloneGlobalFlags;
        std::optional<QString> rcloneConfigPassword;
        std::optional<QString> rcloneConfigPasswordCommand;
        std::optional<RcloneLogLevel> rcloneLogLevel;
        std::optional<bool> rcloneLogEnabled;
        std::optional<bool> killRcloneWithApp;
        std::optional<bool> startMinimized;
        std::optional<bool> autoDetectSynologyNAS;
        std::optional<bool> showLocalCloudFolders;
    };
    SettingsState copyWith(const Changes& changes) const;

    // Reads every setting; moves the configuration password out of older places first. `credentials` is the
    // operating system's credential store (nullptr: the process-wide one).
    static QCoro::Task<SettingsState> createFromPreferences(PreferenceStore& preferences,
                                                            SecureSharedPreferences& secure,
                                                            CredentialStore* credentials = nullptr);
    // The configuration password from the credential store, the plain preference or the encrypted store;
    // a password found in an older place is written to the encrypted store and then removed there.
    static QCoro::Task<std::optional<QString>> _migrateConfigPassword(PreferenceStore& preferences,
                                                                      SecureSharedPreferences& secure,
                                                                      CredentialStore& credentials);
};
