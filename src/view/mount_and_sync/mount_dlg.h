#pragma once
// The mount dialog: creates or edits a saved mount and can mount it at once. The user picks a remote and a
// path in it, the target on the machine of the selected engine (a folder, or on a Windows engine a drive
// letter or a folder of a drive), automatic mounting at start and the mount options. What depends on the
// system follows the os that the selected engine reported.

#include <QCoroTask>
#include <QDialog>
#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

#include "db/mount.h"
#include "model/mount_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StateScope;

class MountDialog : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The folder picker on a remote (or a drive root) at a path: the chosen folder's path, none when closed.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString remote, QString path)> browseFolder;
        // The remote name and path that explorer panel `index` shows; empty: none.
        std::function<std::pair<QString, QString>(int index)> currentRemoteAndPath;
        // The roots of the local disks that the first explorer panel lists ("C:/"); empty: none.
        std::function<QStringList()> localDriveRoots;
    };
    static Hooks& hooks();
    // What rebuilds the tray menu after a save.
    static void setTrayRebuild(std::function<void()> rebuild);
    static void rebuildTray();

    // Opens a dialog for a new mount preset from explorer panel `panelIndex` (-1: nothing); nothing while one
    // opened through here is still open. Returns at once.
    static void show(QWidget* context, int panelIndex);
    static bool isOpenThroughShow();
    // The mount manager's way: a new mount (panel -1) or the saved mount `mountId` (panel -2); the dialog's
    // result is true when a mount was saved.
    static QCoro::Task<bool> showAndWait(QWidget* context, int panelIndex, std::optional<qint64> mountId);

    MountDialog(int panelIndex, std::optional<qint64> mountId, StateScope* scope, QWidget* parent = nullptr);
    ~MountDialog() override;

    // "1.00 GB", "100.00 MB"; empty for an empty text.
    static QString formatBytesToMegabytes(const QString& text);
    // "60.00"; empty for an empty text.
    static QString formatNanosecondsToMinutes(const QString& text);
    // The free drive letters ("A:" to "Z:") once the saved mounts' letters and the engine's drives are taken.
    static QStringList freeDriveLetters(const QStringList& savedMountPoints, const QStringList& driveLetters);

    bool isWindowsEngine() const { return windows_; }
    bool isLoading() const { return isLoading_; }
    const QStringList& remoteNames() const { return _remoteNames; }
    const QMap<QString, QString>& driveStatus() const { return _driveStatus; }

    // The mount point of the target, or none after the user was told why there is none.
    QCoro::Task<std::optional<QString>> _determineMountPoint();
    QCoro::Task<void> _handleSaveAction();
    QCoro::Task<void> _handleSaveAndMountAction();

    // Where the mount driver's parts are looked for on this machine (tests point them elsewhere).
    struct DriverPlaces {
        QString fuseDevice = QStringLiteral("/dev/fuse");
        QStringList programDirs;  // where "fusermount3" is looked for; empty: the program search path
        QString macLibDir = QStringLiteral("/usr/local/lib");
        QString fuseTDir = QStringLiteral("/Library/Application Support/fuse-t");
    };
    static DriverPlaces& driverPlaces();
    // Whether the driver that mounts need on an engine of system `os` is installed on this machine: WinFsp on
    // Windows, macFUSE or FUSE-T on macOS, FUSE ("/dev/fuse" and "fusermount3") on Linux; another system: no.
    static bool _isDriverInstalled(const QString& os);

signals:
    // The driver check has ended (tests).
    void driverChecked(bool installed);
    // The loading of the saved mount and the drive scan have ended (tests).
    void loaded();
    void scanned();

private:
    void buildUi();
    QWidget* buildTargetRow();
    QWidget* buildAdvancedOptions();
    void _initializeDefaultOptions();
    void _setDefaultValuesForNewMount();
    QCoro::Task<void> _loadExistingMountData();
    void _populateFieldsFromData(const Mount& mount);
    QCoro::Task<QStringList> _availableDriveLetters();
    QCoro::Task<std::optional<bool>> _isDirectoryEmpty(QString path);
    Mount _createMountConfig(const QString& mountPoint) const;
    // The saved record (with its id), or none after the user was told why.
    QCoro::Task<std::optional<Mount>> _saveMountConfig(Mount mount);
    QCoro::Task<std::optional<Mount>> save();
    void refreshDescriptions();
    void setFolderMode(bool on);
    void alert(const QString& title, const QString& message);
    void _checkMountDriver();
    void _showDriverNotInstalledDialog(const QString& os);

    int panelIndex_;
    std::optional<qint64> mountId_;
    StateScope* scope_;
    bool windows_ = false;
    bool internal_ = false;
    bool isLoading_ = false;
    std::optional<Mount> _existingMount;
    std::optional<Mount> savedHere_;  // a mount saved by this dialog (a retried "Save and mount" reuses it)
    MountOptions _options;
    QStringList _remoteNames;
    QStringList _driveLetters;
    QStringList _localDrives;
    QMap<QString, QString> _driveStatus;
    bool _useFolderTarget = false;
    bool needsFolder_ = false;  // the mount folder is made once the save succeeded

    QLabel* title_ = nullptr;
    QComboBox* remoteList_ = nullptr;
    QLineEdit* remotePath_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QCheckBox* folderMode_ = nullptr;
    QLineEdit* targetParent_ = nullptr;
    QLineEdit* targetName_ = nullptr;
    QLabel* targetNameError_ = nullptr;
    QCheckBox* autoMount_ = nullptr;
    QPushButton* advancedToggle_ = nullptr;
    QWidget* advanced_ = nullptr;
    QLineEdit* volumeName_ = nullptr;
    QComboBox* mountType_ = nullptr;
    QCheckBox* networkDrive_ = nullptr;
    QCheckBox* readOnly_ = nullptr;
    QCheckBox* allowOther_ = nullptr;
    QComboBox* cacheMode_ = nullptr;
    QLineEdit* cacheMaxSize_ = nullptr;
    QLineEdit* cacheMaxAge_ = nullptr;
    QLineEdit* dirCacheTime_ = nullptr;
    QLabel* cacheMaxSizeDesc_ = nullptr;
    QLabel* cacheMaxAgeDesc_ = nullptr;
    QLabel* dirCacheTimeDesc_ = nullptr;
    QLineEdit* dirPerms_ = nullptr;
    QLineEdit* filePerms_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* saveAndMount_ = nullptr;
};
