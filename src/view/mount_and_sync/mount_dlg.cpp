/*
 * Shows the form for one saved mount, fills it from a panel or from the stored row, and turns it
 * back into a row on saving. The constructor first gathers the connection kind, the options and
 * the remotes, because the widgets are built from them; loading, the drive scan and the driver
 * check come last. Both save buttons go through save(), which settles the mount point, stores the
 * row and then makes the mount folder. Coroutines that use the dialog after a wait test a QPointer
 * first, since it may have been closed meanwhile.
 */
#include "view/mount_and_sync/mount_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/mount_controller.h"
#include "controller/usage_data_collector.h"
#include "model/job_group_type.h"
#include "l10n/app_localizations.h"
#include "util/dprint.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "util/ui/url_launcher.h"
#include "util/windows_drive.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/font_util.h"
#include "view/mount_and_sync/mount_util.h"
#include "view/components/usage_event.h"

namespace {
// True from show() until the dialog it opened has finished, which keeps a second call from opening
// another one. showAndWait() neither reads nor sets it.
bool g_openThroughShow = false;

// The function-local static is constructed on first use, so the callback can be stored whatever
// the order of static initialisation.
std::function<void()>& trayRebuild() {
    static std::function<void()> f;
    return f;
}

// "music" becomes "/music", "/music" stays as it is, and an empty path becomes "/".
QString withLeadingSlash(const QString& path) { return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path; }

QLabel* rowLabel(const QString& text) {
    auto* l = new QLabel(text + QLatin1Char(':'));
    l->setFont(font_util::textFont(10, QFont::Medium));
    return l;
}

QLineEdit* mountField(const char* name, const QString& hint = {}) {
    auto* f = new QLineEdit;
    f->setObjectName(QLatin1String(name));
    f->setPlaceholderText(hint);
    return f;
}

// Callers pass 0 to 25, which gives "A:" to "Z:".
QString letters(int i) { return QString(QChar('A' + i)) + QLatin1Char(':'); }
}  // namespace

// One set of hooks serves all dialogs and is returned by reference so that it can be filled in
// from outside. A hook may be empty, so its users test it: without browseFolder the browse buttons
// show the coming-soon dialog, without currentRemoteAndPath the form starts with an empty remote
// and path.
MountDialog::Hooks& MountDialog::hooks() {
    static Hooks h;
    return h;
}
void MountDialog::setTrayRebuild(std::function<void()> rebuild) { trayRebuild() = std::move(rebuild); }
// Does nothing until setTrayRebuild() has stored a function.
void MountDialog::rebuildTray() {
    if (trayRebuild()) trayRebuild()();
}
bool MountDialog::isOpenThroughShow() { return g_openThroughShow; }

// Opens the dialog for a new mount and returns without waiting for it. The flag is set before the
// detached task starts, so a call made while the dialog is open finds it set.
void MountDialog::show(QWidget* context, int panelIndex) {
    if (g_openThroughShow) return;
    usage_event::log(QStringLiteral("show_mount_dialog"));
    g_openThroughShow = true;
    auto* dialog = new MountDialog(panelIndex, std::nullopt, root_state::rootStateRef());
    // The dialog and the context are parameters because a coroutine copies those into its own
    // frame, which lives on after show() has returned.
    auto run = [](QDialog* d, QWidget* c) -> QCoro::Task<void> {
        co_await dlg_util::present(d, c, true);
        g_openThroughShow = false;
    };
    task::startDetached(run(dialog, context), "mount dialog");
}

// With a mount id the dialog edits that row, without one it makes a new mount. The result is true
// only after accept(), which follows a successful save or a successful save and mount; cancelling,
// closing and a failed load give false.
QCoro::Task<bool> MountDialog::showAndWait(QWidget* context, int panelIndex, std::optional<qint64> mountId) {
    auto* dialog = new MountDialog(panelIndex, mountId, root_state::rootStateRef());
    const int result = co_await dlg_util::present(dialog, context, false);
    co_return result == QDialog::Accepted;
}

MountDialog::MountDialog(int panelIndex, std::optional<qint64> mountId, StateScope* scope, QWidget* parent)
    : QDialog(parent), panelIndex_(panelIndex), mountId_(mountId), scope_(scope) {
    setObjectName(QStringLiteral("mountDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    windows_ = ConnectionController::instance().isWindows();
    const ConnectionRef selected = ConnectionController::instance().selected();
    // Stays false when no connection is selected. It decides whether folders are read on this
    // machine or through the engine, and whether the mount driver is looked for at all.
    internal_ = selected && selected->isInternal;
    // 1. a copy of the engine's options with the section's defaults
    if (const auto& engine = MountController::instance().state()) _options = MountOptions::copy(*engine);
    // 2. the remotes, without aliases
    for (const RemoteItemRef& item : FetchRemoteList::instance().remoteItemList())
        if (item && item->remoteType != QLatin1String("alias")) _remoteNames << item->name;
    // 4. the target
    if (hooks().localDriveRoots) _localDrives = hooks().localDriveRoots();
    // A first list that can be shown at once; _availableDriveLetters() later replaces the statuses
    // and the local drives with what the scan finds.
    if (windows_) {
        // "Auto:" is a marker and not a drive: saving replaces it with a free letter. All 26
        // letters are listed after it, and those in use are told apart only by their status text.
        _driveLetters << QStringLiteral("Auto:");
        for (int i = 0; i < 26; ++i) {
            _driveLetters << letters(i);
            // Local drives are kept as roots, "C:/", while the letters are "C:", hence the added
            // slash for the comparison.
            if (_localDrives.contains(letters(i) + QLatin1Char('/')))
                _driveStatus[letters(i)] = AppLocalizations::of(nullptr).localDriveStatus();
        }
    }
    // The order matters: the widgets are built from the lists gathered above, the defaults need
    // the widgets, and the values of a stored mount are written over the defaults.
    buildUi();
    _initializeDefaultOptions();
    QPointer<MountDialog> self(this);
    if (mountId_) {
        task::startDetached(_loadExistingMountData(), "loading the saved mount");
    } else {
        // Runs from the event loop, when the constructor has finished.
        QTimer::singleShot(0, this, [self] {
            if (self) self->_setDefaultValuesForNewMount();
        });
    }
    QTimer::singleShot(0, this, [self]() {
        if (!self) return;
        // the dialog goes in as an argument: a coroutine must not reach a lambda's captures
        auto scan = [](QPointer<MountDialog> dialog) -> QCoro::Task<void> {
            // The dialog can be gone before the scan begins as well as after its wait, so it is
            // tested twice. Off Windows the scan ends at once with an empty list, and scanned() is
            // emitted all the same.
            if (!dialog) co_return;
            co_await dialog->_availableDriveLetters();
            if (dialog) emit dialog->scanned();
        };
        task::startDetached(scan(self), "drive-letter scan");
        // The driver is looked for on this machine, so only for the engine that this application starts.
        if (self->internal_) self->_checkMountDriver();
    });
}

// The paths that the macOS and Linux checks look at, returned by reference so that a caller can
// point them elsewhere.
MountDialog::DriverPlaces& MountDialog::driverPlaces() {
    static DriverPlaces places;
    return places;
}

// The system is given by name instead of being taken from the build, so the macOS and Linux
// branches can run on any platform; only the registry lookup needs a Windows build.
bool MountDialog::_isDriverInstalled(const QString& os) {
    const DriverPlaces& places = driverPlaces();
    if (os == QLatin1String("windows")) {
#ifdef Q_OS_WIN
        // QSettings opens a missing key without an error and simply shows it empty, so the service
        // counts as present when the key has at least one value or subkey.
        const QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WinFsp.Launcher"),
                            QSettings::NativeFormat);
        return !key.childKeys().isEmpty() || !key.childGroups().isEmpty();
#else
        return false;
#endif
    }
    if (os == QLatin1String("macos")) {
        // Either of two things is enough on macOS: a libosxfuse library, where a versioned name
        // such as "libosxfuse.2.dylib" also matches, or the FUSE-T directory.
        const QDir lib(places.macLibDir);
        for (const QString& name : lib.entryList(QDir::Files | QDir::System))
            if (name.contains(QLatin1String("libosxfuse")) && name.endsWith(QLatin1String(".dylib"))) return true;
        return QFileInfo(places.fuseTDir).isDir();
    }
    // Both parts are needed: the kernel's device, and fusermount3, the helper through which
    // libfuse 3 mounts for ordinary users.
    if (os == QLatin1String("linux"))
        return QFileInfo::exists(places.fuseDevice) &&
               !QStandardPaths::findExecutable(QStringLiteral("fusermount3"), places.programDirs).isEmpty();
    // A system with another name, or an empty one, counts as having no driver.
    return false;
}

void MountDialog::_checkMountDriver() {
    const QString os = ConnectionController::instance().selectedOs();
    const bool installed = _isDriverInstalled(os);
    // Emitted for either result, before the message, so a listener learns the outcome even when
    // nothing is shown. The message itself appears only while the dialog is visible, so one closed
    // before the timer fired stays silent.
    emit driverChecked(installed);
    if (!installed && isVisible()) _showDriverNotInstalledDialog(os);
}

void MountDialog::_showDriverNotInstalledDialog(const QString& os) {
    usage_event::log(QStringLiteral("show_mount_driver_not_installed"));
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const bool windows = os == QLatin1String("windows");
    // Whatever is neither windows nor linux gets the macOS text, and the page below is chosen by
    // the same rule.
    const QString text = windows ? l10n.winFSPNotInstalled()
                                 : (os == QLatin1String("linux") ? l10n.fuseNotInstalled() : l10n.macFUSENotInstalled());
    const QString page = windows ? QStringLiteral("https://github.com/winfsp/winfsp/releases")
                                 : (os == QLatin1String("linux") ? QStringLiteral("https://github.com/libfuse/libfuse")
                                                                 : QStringLiteral("https://www.fuse-t.org/"));
    auto* title = new QLabel(l10n.error());
    auto* message = new QLabel(text);
    message->setObjectName(QStringLiteral("mountDriverText"));
    message->setWordWrap(true);
    auto* download = new QPushButton(l10n.goToDownloadPage());
    download->setObjectName(QStringLiteral("mountDriverDownload"));
    auto* ok = new QPushButton(l10n.ok());
    ok->setObjectName(QStringLiteral("mountDriverOk"));
    auto* dialog = new CustomDialog(title, message, {download, ok});
    dialog->setObjectName(QStringLiteral("mountDriverDialog"));
    // The address is captured by value because the click comes after this function has returned.
    // Opening the page does not close the message; only the other button accepts it.
    connect(download, &QPushButton::clicked, dialog, [page] {
        usage_event::log(QStringLiteral("click_download_mount_driver"));
        url_launcher::launchDetached(page);
    });
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // A tap beside it closes it; the mount dialog stays open either way.
    task::startDetached(dlg_util::present(dialog, this, true), "the mount driver dialog");
}

// _options was made with MountOptions::copy(), so the dialog disposes of it itself.
MountDialog::~MountDialog() { _options.dispose(); }

// ---- the screen

void MountDialog::buildUi() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const ColorRoles& c = app_theme::current().colors;
    setStyleSheet(QStringLiteral("#mountDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(c.surface.name(), c.primary.name()));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 18, 24, 18);
    outer->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLabel(mountId_ ? l10n.editMount() : l10n.mount());
    title_->setObjectName(QStringLiteral("mountDialogTitle"));
    title_->setFont(font_util::textFont(14, QFont::Medium));
    titleRow->addWidget(title_, 1);
    auto* close = makeTextButton(QStringLiteral("✕"), [this] { reject(); });
    close->setObjectName(QStringLiteral("mountDialogClose"));
    titleRow->addWidget(close);
    outer->addLayout(titleRow);

    // remote row
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(rowLabel(l10n.mount()));
    remoteList_ = new QComboBox;
    remoteList_->setObjectName(QStringLiteral("remoteList"));
    for (const QString& name : _remoteNames) {
        const RemoteItemRef item = FetchRemoteList::instance().getRemoteItem(name);
        // The item is looked up again by name; if it is no longer found, the local icon stands in
        // for it.
        const QPixmap icon = item ? remote_icon::getIconImage(*item, 20) : remote_icon::getLocalIconImage(20);
        remoteList_->addItem(QIcon(icon), name);
    }
    remoteList_->setMinimumWidth(180);
    remoteRow->addWidget(remoteList_);
    remotePath_ = mountField("remotePath", l10n.path());
    remoteRow->addWidget(remotePath_, 1);
    auto* browse = makeTextButton(l10n.browse(), [this] {
        const QString remote = remoteList_->currentText();
        // A folder can only be picked on a remote, so without one the button does nothing.
        if (remote.isEmpty()) return;
        if (!hooks().browseFolder) return dlg_util::showFeatureComingSoonDialog(this);
        QPointer<MountDialog> self(this);
        auto pick = [](QPointer<MountDialog> dialog, QString remote) -> QCoro::Task<void> {
            const std::optional<QString> chosen = co_await hooks().browseFolder(dialog, remote, dialog->remotePath_->text());
            // The dialog may have been closed while the picker was open, so it is tested before
            // its field is touched. No choice leaves the path as it was.
            if (dialog && chosen) dialog->remotePath_->setText(withLeadingSlash(*chosen));
        };
        task::startDetached(pick(self, remote), "folder picker");
    });
    browse->setObjectName(QStringLiteral("remoteBrowse"));
    remoteRow->addWidget(browse);
    outer->addLayout(remoteRow);
    // activated is sent for a choice by the user and not for setCurrentIndex(), so filling the
    // form from a stored mount does not reset its path to "/".
    connect(remoteList_, &QComboBox::activated, this, [this] { remotePath_->setText(QStringLiteral("/")); });

    outer->addWidget(buildTargetRow());

    // automatic mount
    auto* autoRow = new QHBoxLayout;
    autoMount_ = new QCheckBox(l10n.autoMount());
    autoMount_->setObjectName(QStringLiteral("autoMount"));
    autoRow->addWidget(autoMount_);
    auto* desc = new QLabel(l10n.autoMountDescription());
    desc->setEnabled(false);
    autoRow->addWidget(desc);
    auto* info = new QLabel(QStringLiteral("ⓘ"));
    info->setToolTip(l10n.autoMountDescriptionTooltipMsg());
    autoRow->addWidget(info);
    autoRow->addStretch(1);
    outer->addLayout(autoRow);

    // no mount type: nothing can be saved
    if (_options.mountTypes.isEmpty()) {
        auto* none = new QLabel(l10n.noMountTypesAvailable());
        none->setObjectName(QStringLiteral("noMountTypes"));
        none->setWordWrap(true);
        QPalette pal = none->palette();
        pal.setColor(QPalette::WindowText, app_theme::current().colors.error);
        none->setPalette(pal);
        outer->addWidget(none);
    }

    advancedToggle_ = makeTextButton(l10n.showAdvancedOptions(), {});
    advancedToggle_->setObjectName(QStringLiteral("advancedToggle"));
    outer->addWidget(advancedToggle_, 0, Qt::AlignLeft);
    // Built at once although it is hidden, because setting the defaults, loading and saving use
    // its fields whether or not the user ever opens it.
    advanced_ = buildAdvancedOptions();
    advanced_->hide();
    outer->addWidget(advanced_);
    connect(advancedToggle_, &QPushButton::clicked, this, [this] {
        // The visibility before the click decides. adjustSize() then lets the dialog grow or
        // shrink with the panel.
        const bool show = !advanced_->isVisible();
        advanced_->setVisible(show);
        const AppLocalizations& t = AppLocalizations::of(nullptr);
        advancedToggle_->setText(show ? t.hideAdvancedOptions() : t.showAdvancedOptions());
        adjustSize();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = makeTextButton(l10n.cancel(), [this] { reject(); });
    cancel->setObjectName(QStringLiteral("mountCancel"));
    buttons->addWidget(cancel);
    QPointer<MountDialog> self(this);
    // Settled once here, as _options does not change while the dialog is open. save() makes the
    // same test again.
    const bool canSave = !_options.mountTypes.isEmpty();
    save_ = new CustomFilledButton(mountId_ ? l10n.saveChanges() : l10n.save(),
                                   [self] {
                                       if (self) task::startDetached(self->_handleSaveAction(), "saving a mount");
                                   },
                                   canSave);
    save_->setObjectName(QStringLiteral("mountSave"));
    buttons->addWidget(save_);
    // An edited mount can only be saved, so in edit mode this button is not made.
    if (!mountId_) {
        saveAndMount_ = new CustomFilledButton(l10n.saveAndMount(),
                                               [self] {
                                                   if (self) task::startDetached(self->_handleSaveAndMountAction(), "saving and mounting");
                                               },
                                               canSave);
        saveAndMount_->setObjectName(QStringLiteral("mountSaveAndMount"));
        buttons->addWidget(saveAndMount_);
    }
    outer->addLayout(buttons);
    setMinimumWidth(720);
}

QWidget* MountDialog::buildTargetRow() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("targetRow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rowLabel(l10n.target()));
    targetParent_ = mountField("targetParent", l10n.path());
    targetName_ = mountField("targetName", l10n.mountFolderName());
    // The name is required only for a folder target on Windows. The error label is made further
    // down, and only there, so the handler tests the pointer.
    connect(targetName_, &QLineEdit::textChanged, this, [this] {
        if (targetNameError_) targetNameError_->setVisible(_useFolderTarget && targetName_->text().isEmpty());
    });
    if (!windows_) {
        // Off Windows the parent folder is shown but not typed: it is "/mnt" for a new mount or
        // the folder of the stored one. The user changes only the last part of the path.
        targetParent_->setReadOnly(true);
        row->addWidget(targetParent_, 1);
        row->addWidget(rowLabel(l10n.mountFolderName()));
        row->addWidget(targetName_, 1);
        // The target list, the error label and the mode box are made below, for Windows only.
        // setFolderMode() returns early when there is no list.
        return w;
    }
    targetList_ = new QComboBox;
    targetList_->setObjectName(QStringLiteral("targetList"));
    targetList_->setMinimumWidth(200);
    row->addWidget(targetList_);
    row->addWidget(targetParent_, 1);
    auto* browse = makeTextButton(l10n.browse(), [this] {
        if (!hooks().browseFolder) return dlg_util::showFeatureComingSoonDialog(this);
        QPointer<MountDialog> self(this);
        auto pick = [](QPointer<MountDialog> dialog) -> QCoro::Task<void> {
            // In folder mode the current data is a drive root such as "D:/", which the picker
            // receives in the place of a remote.
            const std::optional<QString> chosen =
                co_await hooks().browseFolder(dialog, dialog->targetList_->currentData().toString(), dialog->targetParent_->text());
            if (dialog && chosen) dialog->targetParent_->setText(withLeadingSlash(*chosen));
        };
        task::startDetached(pick(self), "folder picker");
    });
    browse->setObjectName(QStringLiteral("targetBrowse"));
    row->addWidget(browse);
    row->addWidget(targetName_, 1);
    targetNameError_ = new QLabel(l10n.thisFieldIsRequired());
    targetNameError_->setObjectName(QStringLiteral("targetNameError"));
    row->addWidget(targetNameError_);
    folderMode_ = new QCheckBox(l10n.mountLocalPath());
    folderMode_->setObjectName(QStringLiteral("folderMode"));
    folderMode_->setToolTip(l10n.mountLocalPath());
    row->addWidget(folderMode_);
    connect(folderMode_, &QCheckBox::toggled, this, [this](bool on) {
        // setFolderMode() updates _useFolderTarget before it sets the box, so the signal caused by
        // that stops here. A click by the user finds the old value and goes on.
        if (on == _useFolderTarget) return;
        setFolderMode(on);
        if (on) {
            const auto [remote, path] =
                hooks().currentRemoteAndPath ? hooks().currentRemoteAndPath(0) : std::pair<QString, QString>{};
            // The search is made in the entry's data, "D:/", and not in the shown text, which may
            // carry a status.
            const int i = targetList_->findData(remote);
            if (i >= 0) targetList_->setCurrentIndex(i);
            targetParent_->setText(withLeadingSlash(path));
        } else {
            // In letter mode the first entry is "Auto:", and the parent path has no meaning there.
            targetList_->setCurrentIndex(0);
            targetParent_->clear();
        }
    });
    // Fills the list for the first time and hides the folder fields, so it has to follow the
    // creation of all of them.
    setFolderMode(false);
    return w;
}

// Rebuilds the target list, with drive roots for a folder target and letters otherwise, and shows
// or hides the folder fields to match. Calling it with the current mode refreshes the list after
// the drives or statuses have changed.
void MountDialog::setFolderMode(bool on) {
    if (!targetList_) return;
    _useFolderTarget = on;
    // Taken before clear(), so a refresh in the same mode keeps the selection. When the mode
    // changes, the data no longer match, "D:" against "D:/", and the first entry is selected.
    const QString current = targetList_->currentData().toString();
    targetList_->clear();
    for (const QString& entry : on ? _localDrives : _driveLetters) {
        // Statuses are stored under the bare letter: "D:" and "D:/" both give "D:", while "Auto:"
        // gives "Au", which is no drive letter.
        const QString letter = entry.left(2);
        const QString status = _driveStatus.value(letter);
        // The status goes into the shown text only. The data stay the bare entry, because saving
        // and comparing read them.
        targetList_->addItem(status.isEmpty() ? entry : entry + QLatin1Char(' ') + status, entry);
    }
    const int i = targetList_->findData(current);
    targetList_->setCurrentIndex(i >= 0 ? i : 0);
    if (folderMode_ && folderMode_->isChecked() != on) folderMode_->setChecked(on);
    targetParent_->setVisible(on);
    targetName_->setVisible(on);
    if (targetNameError_) targetNameError_->setVisible(on && targetName_->text().isEmpty());
}

QWidget* MountDialog::buildAdvancedOptions() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("advancedOptions"));
    auto* form = new QFormLayout(w);
    form->setContentsMargins(0, 0, 0, 0);
    volumeName_ = mountField("volumeName");
    form->addRow(rowLabel(l10n.volumeName()), volumeName_);
    // The list exists only when the engine offers mount types, so later code tests the pointer
    // before using it.
    if (!_options.mountTypes.isEmpty()) {
        mountType_ = new QComboBox;
        mountType_->setObjectName(QStringLiteral("mountType"));
        mountType_->addItems(_options.mountTypes);
        form->addRow(rowLabel(l10n.mountType()), mountType_);
    }
    networkDrive_ = new QCheckBox;
    networkDrive_->setObjectName(QStringLiteral("networkDrive"));
    form->addRow(rowLabel(l10n.networkDrive()), networkDrive_);
    readOnly_ = new QCheckBox;
    readOnly_->setObjectName(QStringLiteral("readOnly"));
    form->addRow(rowLabel(l10n.readOnly()), readOnly_);
    allowOther_ = new QCheckBox;
    allowOther_->setObjectName(QStringLiteral("allowOther"));
    form->addRow(rowLabel(l10n.allowOther()), allowOther_);
    cacheMode_ = new QComboBox;
    cacheMode_->setObjectName(QStringLiteral("cacheMode"));
    cacheMode_->addItems(_options.cacheModes);
    form->addRow(rowLabel(l10n.cacheMode()), cacheMode_);
    // edit and desc refer to the caller's members, so the lambda creates the widgets right into
    // them. The description's object name is derived from the field's: "cacheMaxAge" gives
    // "cacheMaxAgeDescription".
    const auto numberRow = [&](const QString& label, const char* name, QLineEdit*& edit, QLabel*& desc) {
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        edit = mountField(name);
        edit->setMaximumWidth(200);
        desc = new QLabel;
        desc->setObjectName(QLatin1String(name) + QStringLiteral("Description"));
        desc->setEnabled(false);
        h->addWidget(edit);
        h->addWidget(desc, 1);
        form->addRow(rowLabel(label), box);
        // refreshDescriptions() reads all three number fields, so no text may be set until the
        // third row exists. The defaults are written only after buildUi().
        connect(edit, &QLineEdit::textChanged, this, &MountDialog::refreshDescriptions);
    };
    numberRow(l10n.cacheMaxSize(), "cacheMaxSize", cacheMaxSize_, cacheMaxSizeDesc_);
    numberRow(l10n.cacheMaxAge(), "cacheMaxAge", cacheMaxAge_, cacheMaxAgeDesc_);
    numberRow(l10n.dirCacheTime(), "dirCacheTime", dirCacheTime_, dirCacheTimeDesc_);
    // Permissions are offered off Windows only; elsewhere in this class both pointers are tested
    // before use.
    if (!windows_) {
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        dirPerms_ = mountField("dirPerms");
        filePerms_ = mountField("filePerms");
        h->addWidget(rowLabel(l10n.dirPermissions()));
        h->addWidget(dirPerms_);
        h->addWidget(rowLabel(l10n.filePermissions()));
        h->addWidget(filePerms_);
        form->addRow(box);
    }
    return w;
}

void MountDialog::refreshDescriptions() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    // The value "-1" gets no size in brackets; 1073741824 adds "(1.00 GB)". An empty field leaves
    // the brackets empty.
    const QString size = cacheMaxSize_->text();
    cacheMaxSizeDesc_->setText(QStringLiteral("*") + l10n.cacheMaxSizeDescription() + QLatin1Char(' ') +
                               (size == QLatin1String("-1") ? QString()
                                                            : QLatin1Char('(') + formatBytesToMegabytes(size) + QLatin1Char(')')));
    // The cache age and the directory cache time share one wording and differ only in the number
    // of minutes.
    const auto minutes = [&](QLineEdit* e) {
        return QStringLiteral("*") + l10n.cacheMaxAgeDescription() + QStringLiteral(" (") +
               formatNanosecondsToMinutes(e->text()) + QLatin1Char(' ') + l10n.minutes() + QLatin1Char(')');
    };
    cacheMaxAgeDesc_->setText(minutes(cacheMaxAge_));
    dirCacheTimeDesc_->setText(minutes(dirCacheTime_));
}

QString MountDialog::formatBytesToMegabytes(const QString& text) {
    if (text.isEmpty()) return {};
    const double mb = double(text.toLongLong()) / 1048576.0;
    if (mb >= 1024) return QString::number(mb / 1024, 'f', 2) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 2) + QStringLiteral(" MB");
}

// One minute is 60000000000 nanoseconds, so 3600000000000 gives "60.00" and 300000000000 gives
// "5.00". Text that is not a whole number gives "0.00".
QString MountDialog::formatNanosecondsToMinutes(const QString& text) {
    if (text.isEmpty()) return {};
    return QString::number(double(text.toLongLong()) / 60000000000.0, 'f', 2);
}

// ---- values

void MountDialog::_initializeDefaultOptions() {
    // These defaults are set in edit mode too, where they stand until the stored row has been
    // read.
    if (mountType_ && !_options.mountTypes.isEmpty()) mountType_->setCurrentIndex(0);
    const int modes = int(_options.cacheModes.size());
    // The third mode is preselected when there are at least three, otherwise the first; -1 leaves
    // the empty list without a selection.
    cacheMode_->setCurrentIndex(modes >= 3 ? 2 : (modes > 0 ? 0 : -1));
    networkDrive_->setChecked(false);
    allowOther_->setChecked(false);
    readOnly_->setChecked(false);
    // The size is in bytes and the two times are in nanoseconds: 1 GB, 60 minutes and 5 minutes.
    cacheMaxSize_->setText(QStringLiteral("1073741824"));
    cacheMaxAge_->setText(QStringLiteral("3600000000000"));
    dirCacheTime_->setText(QStringLiteral("300000000000"));
    if (filePerms_) filePerms_->setText(QStringLiteral("666"));
    if (dirPerms_) dirPerms_->setText(QStringLiteral("777"));
    volumeName_->clear();
    // setText() signals only a changed text, so the descriptions are written once here in any
    // case.
    refreshDescriptions();
}

void MountDialog::_setDefaultValuesForNewMount() {
    std::pair<QString, QString> current;
    // A negative index means that no panel stands behind the dialog. The remote then falls back to
    // the first in the list and the path to "/".
    if (panelIndex_ >= 0 && hooks().currentRemoteAndPath) current = hooks().currentRemoteAndPath(panelIndex_);
    QString remote = current.first;
    // The list holds bare names, so a panel's "photos:" is shortened to "photos" before the
    // search.
    if (remote.endsWith(QLatin1Char(':'))) remote.chop(1);
    if (remote.isEmpty() && !_remoteNames.isEmpty()) remote = _remoteNames.first();
    if (!remote.isEmpty()) {
        if (remoteList_->findText(remote) < 0) remoteList_->addItem(remote);  // a preset not in the list stays
        remoteList_->setCurrentIndex(remoteList_->findText(remote));
    }
    remotePath_->setText(withLeadingSlash(current.second));
    // The remote's name is also the proposed folder name, so "photos" leads to "/mnt/photos" off
    // Windows. Without any remote it is "NewMount".
    const QString name = remote.isEmpty() ? QStringLiteral("NewMount") : remote;
    if (windows_) {
        setFolderMode(false);
        targetList_->setCurrentIndex(0);
    } else {
        targetParent_->setText(QStringLiteral("/mnt"));
        if (dirPerms_) dirPerms_->setText(QStringLiteral("777"));
        if (filePerms_) filePerms_->setText(QStringLiteral("666"));
    }
    // Set on Windows as well, where the field stays hidden until the folder mode is switched on
    // and then already has a proposal.
    targetName_->setText(name);
}

QCoro::Task<void> MountDialog::_loadExistingMountData() {
    QPointer<MountDialog> self(this);
    // Marks the time in which the form still shows defaults and not the stored values.
    isLoading_ = true;
    const std::optional<Mount> mount = co_await Mount::getMount(*mountId_);
    if (!self) co_return;
    isLoading_ = false;
    if (!mount) {
        const AppLocalizations& l10n = AppLocalizations::of(nullptr);
        // Fetched before reject(), because the message has to hang on the window below and not on
        // the dialog that is closing.
        QWidget* below = parentWidget();
        reject();
        dlg_util::showAlertDialog(below, l10n.error(), l10n.failedToLoadMountConfig(), l10n.ok());
        // Emitted on failure too, so a listener waiting for the end of loading gets it either way.
        emit loaded();
        co_return;
    }
    // From here on _saveMountConfig() changes this row instead of inserting one.
    _existingMount = mount;
    _populateFieldsFromData(*mount);
    emit loaded();
}

void MountDialog::_populateFieldsFromData(const Mount& m) {
    const QString remote = m.remoteName.value().value_or(QString());
    // A stored remote may be missing from the list, for instance because it is an alias. It is
    // added, so that saving the form does not move the mount to another remote.
    if (remoteList_->findText(remote) < 0) remoteList_->addItem(remote);
    remoteList_->setCurrentIndex(remoteList_->findText(remote));
    remotePath_->setText(m.remotePath.value().value_or(QString()));
    const QString point = m.mountPoint.value().value_or(QString());
    if (windows_) {
        // "Auto:" or a letter with a colon, such as "D:", is a whole drive. Anything longer is
        // taken apart as a folder on a drive.
        if (point == QLatin1String("Auto:") || (point.size() == 2 && point[1] == QLatin1Char(':'))) {
            setFolderMode(false);
            const int i = targetList_->findData(point);
            targetList_->setCurrentIndex(i >= 0 ? i : 0);
            targetParent_->clear();
            targetName_->clear();
        } else {
            // "D:\data\music" gives the root "D:/" and, after the first three characters,
            // "data/music". The cut at 4 makes the parent "data" and the name "music". "D:/music"
            // has no cut, so the parent is empty.
            const QString root = point.left(1) + QStringLiteral(":/");
            QString rest = point.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
            const int cut = rest.lastIndexOf(QLatin1Char('/'));
            // With fewer than four characters there is no folder name behind the root, as in "D:/"
            // or an empty value, so the first letter entry is selected.
            if (point.size() < 4) {
                setFolderMode(false);
                targetList_->setCurrentIndex(0);
            } else {
                // The root has to be in the list before setFolderMode() rebuilds it, or findData()
                // below would not find it.
                if (!_localDrives.contains(root)) _localDrives.prepend(root);
                setFolderMode(true);
                targetList_->setCurrentIndex(targetList_->findData(root));
                QString parent = cut >= 0 ? rest.left(cut) : QString();
                if (parent == QLatin1String(".") || parent == QLatin1String("/")) parent.clear();
                targetParent_->setText(parent);
                targetName_->setText(cut >= 0 ? rest.mid(cut + 1) : rest);
            }
        }
    } else {
        // "/mnt/photos" splits into "/mnt" and "photos". For "/photos" the cut is 0, and the
        // parent is "/" instead of an empty text.
        const int cut = point.lastIndexOf(QLatin1Char('/'));
        targetName_->setText(cut >= 0 ? point.mid(cut + 1) : point);
        targetParent_->setText(cut > 0 ? point.left(cut) : QStringLiteral("/"));
    }
    // A stored type that the engine does not offer leaves the default selected; the cache mode
    // below follows the same rule.
    if (const auto type = m.mountCmdType.value(); type && mountType_ && mountType_->findText(*type) >= 0)
        mountType_->setCurrentIndex(mountType_->findText(*type));
    volumeName_->setText(m.volumeName.value().value_or(QString()));
    networkDrive_->setChecked(m.networkMode.value().value_or(false));
    allowOther_->setChecked(m.allowOther.value().value_or(false));
    if (const auto mode = m.vfsCacheMode.value(); mode && cacheMode_->findText(*mode) >= 0)
        cacheMode_->setCurrentIndex(cacheMode_->findText(*mode));
    // A value missing from the row empties its field here; the default set earlier does not
    // remain.
    cacheMaxSize_->setText(m.vfsCacheMaxSize.value().value_or(QString()));
    cacheMaxAge_->setText(m.vfsCacheMaxAge.value().value_or(QString()));
    dirCacheTime_->setText(m.vfsDirCacheTime.value().value_or(QString()));
    readOnly_->setChecked(m.readOnly.value().value_or(false));
    if (filePerms_) filePerms_->setText(m.vfsFilePerms.value().value_or(QString()));
    if (dirPerms_) dirPerms_->setText(m.vfsDirPerms.value().value_or(QString()));
    autoMount_->setChecked(m.autoMount.value().value_or(false));
}

// Starts from all 26 letters and takes out the used ones, keeping the order. With the saved point
// "Z:" and the drives "C:" and "D:", the letters A, B and E to Y remain.
QStringList MountDialog::freeDriveLetters(const QStringList& savedMountPoints, const QStringList& driveLetters) {
    QStringList free;
    for (int i = 0; i < 26; ++i) free << letters(i);
    // Only a whole-drive mount takes a letter; a point such as "D:/music" does not end with a
    // colon and is passed over.
    for (const QString& p : savedMountPoints)
        if (p.endsWith(QLatin1Char(':'))) free.removeAll(p);
    for (const QString& d : driveLetters) free.removeAll(d);
    return free;
}

// Besides returning the free letters it renews _driveStatus, _localDrives and the target list, so
// a call changes what the dialog shows.
QCoro::Task<QStringList> MountDialog::_availableDriveLetters() {
    if (!windows_) co_return QStringList{};
    QPointer<MountDialog> self(this);
    const QList<Mount> mounts = co_await mount_util::configuredMounts();
    if (!self) co_return QStringList{};
    _driveStatus.clear();
    QStringList points;
    for (const Mount& m : mounts) {
        const QString p = m.mountPoint.value().value_or(QString());
        if (!p.endsWith(QLatin1Char(':'))) continue;
        points << p;
        _driveStatus[p] = m.remoteName.value().value_or(QString());
    }
    const QList<WindowsDrive> drives = co_await WindowsDrive::getDrives(internal_);
    if (!self) co_return QStringList{};
    QStringList driveLetters;
    // Cleared only after the wait, so the old drives stay available while the new ones are being
    // read.
    _localDrives.clear();
    for (const WindowsDrive& d : drives) {
        if (d.driveLetter.isEmpty()) continue;
        driveLetters << d.driveLetter;
        _localDrives << d.driveLetter + QLatin1Char('/');
        // A letter with a saved mount and an existing drive shows the remote, as in "photos
        // (mounted)". A drive without a saved mount gets the local-drive text, and a saved mount
        // without a drive keeps just the remote's name.
        const QString status = _driveStatus.value(d.driveLetter);
        _driveStatus[d.driveLetter] = status.isEmpty() ? AppLocalizations::of(nullptr).localDriveStatus()
                                                       : status + QStringLiteral(" (mounted)");
    }
    // The mode stays the same; the call rebuilds the entries with the new statuses and keeps the
    // selection if it is still listed.
    setFolderMode(_useFolderTarget);
    co_return freeDriveLetters(points, driveLetters);
}

// Gives true for an empty or missing folder, false for one with entries, and nothing when the
// listing failed and the state is unknown.
QCoro::Task<std::optional<bool>> MountDialog::_isDirectoryEmpty(QString path) {
    if (internal_) {
        // Only the engine that this application starts shares its file system. Hidden and system
        // entries are counted, otherwise a folder holding nothing but dot files would pass as
        // empty.
        const QDir dir(path);
        co_return !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    // Through the engine: a missing folder is empty; a listing that failed tells nothing.
    try {
        Json body = Json::object();
        body["fs"] = "/";
        body["remote"] = path.toStdString();
        const QString endpoint = QStringLiteral("operations/list");
        ApiRequest request = API::buildRequest(endpoint, body);
        const ApiReply reply = co_await API::send(std::move(request));
        // A successful reply without a "list" value counts as an empty folder as well.
        if (reply.ok()) co_return reply.jsonObject().value("list", Json::array()).empty();
        // A missing folder comes back as an error, and only its text tells it from other failures,
        // which go on to the unknown result below.
        if (reply.text().contains(QLatin1String("directory not found"))) co_return true;
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Listing the mount folder failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MountDialog::_determineMountPoint() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    QPointer<MountDialog> self(this);
    // Reset at the start, so an earlier attempt cannot make save() create a folder for a target
    // that needs none.
    needsFolder_ = false;
    if (windows_ && _useFolderTarget) {
        const QString name = targetName_->text();
        if (name.trimmed().isEmpty()) {
            alert(l10n.validationError(), l10n.mountFolderNameRequired());
            co_return std::nullopt;
        }
        QString parent = targetParent_->text();
        while (parent.startsWith(QLatin1Char('/'))) parent.remove(0, 1);
        while (parent.endsWith(QLatin1Char('/'))) parent.chop(1);
        // The drive loses its slash and the parent its outer ones before they are joined: "D:/",
        // "/data/" and "music" give "D:/data/music". With an empty parent it is "D:/music".
        co_return targetList_->currentData().toString().left(2) + QLatin1Char('/') +
            (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + name;
    }
    if (windows_) {
        // Read before the wait, because the scan rebuilds the list from which it comes.
        const QString chosen = targetList_->currentData().toString();
        // a retried save of this dialog keeps the letter it found
        if (chosen == QLatin1String("Auto:") && savedHere_) co_return savedHere_->mountPoint.value();
        const QStringList free = co_await _availableDriveLetters();
        if (!self) co_return std::nullopt;
        if (chosen != QLatin1String("Auto:")) co_return chosen;
        if (free.size() < 2) {
            alert(l10n.error(), l10n.noAvailableDriveLetterForMount());
            co_return std::nullopt;
        }
        // The free letters run from A to Z, so the last one is the highest: with A, B and E to Y
        // free, "Y:" is taken.
        co_return free.last();
    }
    const QString parent = targetParent_->text();
    const QString name = targetName_->text();
    // "/mnt" and "photos" give "/mnt/photos", and the parent "/" does not lead to a double slash.
    // An empty name makes the parent itself the mount point.
    QString path = name.isEmpty() ? parent : (parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/')) + name;
    const std::optional<bool> empty = co_await _isDirectoryEmpty(path);
    if (!self) co_return std::nullopt;
    // An unknown state is treated like a folder with content, so a failed listing also stops the
    // save.
    if (!empty.value_or(false)) {
        alert(l10n.error(), l10n.mountFolderExistsAndNotEmpty());
        co_return std::nullopt;
    }
    // The result carries only the path, so the request to make the folder reaches save() through
    // this member.
    needsFolder_ = true;
    co_return withLeadingSlash(path);
}

// Copies the form into a new row without checking it; save() has tested the remote, the mount
// types and the mount point before.
Mount MountDialog::_createMountConfig(const QString& mountPoint) const {
    Mount m;
    m.rcloneInfo.set(ConnectionController::instance().selectedConnectionInfo());
    m.remoteName.set(remoteList_->currentText());
    m.remotePath.set(remotePath_->text());
    m.mountPoint.set(mountPoint);
    m.mountCmdType.set(mountType_ ? mountType_->currentText() : QString());
    m.volumeName.set(volumeName_->text());
    m.networkMode.set(networkDrive_->isChecked());
    m.allowOther.set(allowOther_->isChecked());
    m.vfsCacheMode.set(cacheMode_->currentText());
    m.vfsCacheMaxSize.set(cacheMaxSize_->text());
    m.vfsCacheMaxAge.set(cacheMaxAge_->text());
    m.vfsDirCacheTime.set(dirCacheTime_->text());
    m.readOnly.set(readOnly_->isChecked());
    // On Windows the permission fields do not exist, and the row gets empty texts.
    m.vfsFilePerms.set(windows_ || !filePerms_ ? QString() : filePerms_->text());
    m.vfsDirPerms.set(windows_ || !dirPerms_ ? QString() : dirPerms_->text());
    m.allowNonEmpty.set(!windows_);
    m.autoMount.set(autoMount_->isChecked());
    // The starting state of a new row. For a row that is already stored, _saveMountConfig() puts
    // the stored status and error back.
    m.status.set(QStringLiteral("configured"));
    m.lastError.set(QString());
    return m;
}

QCoro::Task<std::optional<Mount>> MountDialog::_saveMountConfig(Mount mount) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    QPointer<MountDialog> self(this);
    // Edit mode, or a retry of this dialog after its first save: the saved row changes, no second one is made.
    const std::optional<Mount>& existing = _existingMount ? _existingMount : savedHere_;
    if (existing) {
        // The row built from the form has no id and a fresh status. The id directs the update to
        // the stored row; the status and the last error are not part of the form and are carried
        // over.
        mount.id.set(existing->id.value());
        mount.status.set(existing->status.value().value_or(QStringLiteral("configured")));
        mount.lastError.set(existing->lastError.value().value_or(QString()));
        if (_existingMount) usage_event::log(QStringLiteral("click_update_mount_config"));
        // A stored row without an id cannot be updated, so it counts as a failure and no update is
        // tried.
        const bool ok = existing->id.value() && co_await Mount::update(mount);
        if (!self) co_return std::nullopt;
        if (!ok) {
            alert(l10n.error(), (_existingMount ? l10n.failedToUpdateMountConfig() : l10n.failedToSaveMountConfig()) +
                                    QStringLiteral(": ") + QStringLiteral("the saved mount could not be changed"));
            co_return std::nullopt;
        }
        co_return mount;
    }
    // Connection, remote, remote path and mount point together identify a mount. If a row with the
    // same four is stored, it is returned with its id, and no second one is inserted.
    const std::optional<Mount> same =
        co_await Mount::findByMountConfig(mount.rcloneInfo.value().value_or(QString()), mount.remoteName.value().value_or(QString()),
                                          mount.remotePath.value().value_or(QString()), mount.mountPoint.value().value_or(QString()));
    if (!self) co_return std::nullopt;
    if (same) co_return same;
    usage_event::log(QStringLiteral("click_save_mount_config"));
    const qint64 id = co_await Mount::insert(mount);
    if (!self) co_return std::nullopt;
    // -1 is the insert's sign of failure; any other value is the new row's id, which the caller
    // needs for later updates.
    if (id == -1) {
        alert(l10n.error(), l10n.failedToSaveMountConfig());
        co_return std::nullopt;
    }
    mount.id.set(id);
    co_return mount;
}

QCoro::Task<std::optional<Mount>> MountDialog::save() {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    QPointer<MountDialog> self(this);
    // The form is checked before anything is looked up or stored, so a refusal here leaves no
    // trace in the database.
    if (remoteList_->currentText().isEmpty()) {
        alert(l10n.remoteSelRequired(), l10n.remoteSelRequiredDescription());
        co_return std::nullopt;
    }
    if (_options.mountTypes.isEmpty()) {
        alert(l10n.error(), l10n.noMountTypesAvailable());
        co_return std::nullopt;
    }
    const std::optional<QString> point = co_await _determineMountPoint();
    if (!self) co_return std::nullopt;
    // A refused target has already been reported to the user by _determineMountPoint(), so only
    // the log is written here.
    if (!point || point->isEmpty()) {
        dprint::appLogError(QStringLiteral("Mount point is null or empty."));
        co_return std::nullopt;
    }
    // Copied before the next wait, so the decision belongs to the point found in this run.
    const bool makeFolder = needsFolder_;
    std::optional<Mount> saved = co_await _saveMountConfig(_createMountConfig(*point));
    if (!self || !saved) co_return std::nullopt;
    // Kept as soon as the row is stored. If mounting then fails and the user saves again, this row
    // is changed, and an "Auto:" target keeps its letter.
    if (!_existingMount) savedHere_ = saved;
    // the mount folder, once the mount is saved and before it is mounted
    if (makeFolder) {
        const QString root = QStringLiteral("/");
        const qint64 made = co_await API::createDirectoryJob(root, *point, JobGroupType::newFolder, scope_);
        if (!self) co_return std::nullopt;
        // A folder that could not be made is only logged; the row is already stored and is still
        // returned as saved.
        if (made < 0) dprint::appLogError(QStringLiteral("The mount folder could not be made: ") + *point);
    }
    co_return saved;
}

QCoro::Task<void> MountDialog::_handleSaveAction() {
    QPointer<MountDialog> self(this);
    const std::optional<Mount> saved = co_await save();
    // No result means that save() refused or failed, and the dialog stays open for another try.
    if (!self || !saved) co_return;
    // The row is stored by now, so the rebuilt tray menu can take it in.
    rebuildTray();
    accept();
}

QCoro::Task<void> MountDialog::_handleSaveAndMountAction() {
    QPointer<MountDialog> self(this);
    // The row is stored before mounting begins, so it remains even if the mount fails.
    const std::optional<Mount> saved = co_await save();
    if (!self || !saved) co_return;
    const bool mounted = co_await mount_util::mountRemote(*saved, this, scope_, {.showLoading = true});
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    // The messages are attached here and not to this dialog, which may be gone after the wait or
    // is about to close.
    QWidget* main = dlg_util::scaffoldContext();
    if (mounted) {
        // Only success closes the dialog. After a failure it stays open, and a further save works
        // on the row that was stored the first time.
        if (self) self->accept();
        dlg_util::showAlertDialog(main, l10n.mount() + QStringLiteral(" (") + saved->mountPoint.value().value_or(QString()) +
                                            QLatin1Char(')'),
                                  l10n.mountSuccess(), l10n.ok());
    } else {
        dlg_util::showAlertDialog(main, l10n.mount(), l10n.failedMount(), l10n.ok());
    }
}

void MountDialog::alert(const QString& title, const QString& message) {
    dlg_util::showAlertDialog(this, title, message, AppLocalizations::of(nullptr).ok());
}
