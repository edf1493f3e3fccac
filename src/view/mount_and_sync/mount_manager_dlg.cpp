/*
 * Shows the saved mounts as rows in a frameless dialog and runs the actions of their buttons as
 * detached coroutines. Data takes one path: loadConfiguredMounts() reads the records into _mounts,
 * and rebuildList() throws away the old rows and builds new ones from it. A row's buttons work on
 * a copy of the record taken when the row was built, so handlers finish by loading again instead
 * of patching a row. The dialog can be closed while a handler waits, so handlers keep a QPointer
 * to it and test that before they touch the dialog again.
 */
#include "view/mount_and_sync/mount_manager_dlg.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "util/ui/remote_icon.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"
#include "view/mount_and_sync/mount_dlg.h"
#include "view/mount_and_sync/mount_util.h"
#include "view/components/usage_event.h"

namespace {

// A record without a status counts as "configured", so its row offers mounting, editing and
// deleting.
QString statusOf(const Mount& m) { return m.status.value().value_or(QStringLiteral("configured")); }
bool isMounted(const Mount& m) { return statusOf(m) == QLatin1String("mounted"); }
// A stored status as the user reads it; one this version does not know stays as stored.
QString statusText(const AppLocalizations& l, const QString& status) {
    if (status == QLatin1String("mounted")) return l.mountStatusMounted();
    if (status == QLatin1String("unmounted")) return l.mountStatusUnmounted();
    if (status == QLatin1String("configured")) return l.mountStatusConfigured();
    if (status == QLatin1String("error")) return l.error();
    return status;
}

// An action of a row: a small text button with its tooltip; disabled ones are grey.
QPushButton* action(const QString& glyph, const char* name, const QString& tip, bool enabled, std::function<void()> onTap,
                    std::optional<QColor> color = std::nullopt) {
    auto* b = makeTextButton(glyph, std::move(onTap));
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setEnabled(enabled);
    // The rule is appended, so the style the button already has stays. Grey wins over `color`: the
    // delete button of a mounted row is grey, not red.
    if (!enabled) b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton { color: grey; }"));
    else if (color) b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton { color: %1; }").arg(color->name()));
    return b;
}
}  // namespace

void MountManagerDlg::show(QWidget* context) {
    auto* dialog = new MountManagerDlg(root_state::rootStateRef());
    // The dialog and the context are parameters, not captures: a coroutine copies its parameters
    // into its frame, while the lambda object `run` is gone as soon as show() returns.
    auto run = [](QDialog* d, QWidget* c) -> QCoro::Task<void> { co_await dlg_util::present(d, c, true); };
    task::startDetached(run(dialog, context), "mount manager");
}

MountManagerDlg::MountManagerDlg(StateScope* scope, QWidget* parent) : QDialog(parent), scope_(scope) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    setObjectName(QStringLiteral("mountManager"));
    // Without a window frame there is no system title bar, so the title row below brings its own
    // close button.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const ColorRoles& c = app_theme::current().colors;
    // The selector names this dialog by its object name, which keeps the border and the rounded
    // corners off the child widgets. It must match the name set above.
    setStyleSheet(QStringLiteral("#mountManager { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(c.surface.name(), c.primary.name()));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 18, 24, 18);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(l10n.mountManager());
    title->setFont(font_util::textFont(14, QFont::Medium));
    titleRow->addWidget(title, 1);
    QPointer<MountManagerDlg> self(this);
    auto* refresh = makeTextButton(QStringLiteral("⟳"), [self] {
        usage_event::log(QStringLiteral("click_refresh_mounts"));
        if (self) self->reload();
    });
    refresh->setObjectName(QStringLiteral("mountManagerRefresh"));
    titleRow->addWidget(refresh);
    auto* close = makeTextButton(QStringLiteral("✕"), [this] { reject(); });
    titleRow->addWidget(close);
    outer->addLayout(titleRow);

    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* listBox = new QWidget;
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    area->setWidget(listBox);
    area->setMinimumSize(680, 320);
    outer->addWidget(area, 1);

    auto* buttons = new QHBoxLayout;
    auto* newMount = makeTextButton(l10n.newMount(), [self] {
        if (self) task::startDetached(self->handleNewMount(), "new mount");
    });
    newMount->setObjectName(QStringLiteral("mountManagerNew"));
    auto* all = makeTextButton(l10n.unmountAll(), [self] {
        if (self) task::startDetached(self->unmountAll(), "unmount all");
    });
    all->setObjectName(QStringLiteral("mountManagerUnmountAll"));
    auto* closeButton = makeTextButton(l10n.close(), [this] { reject(); });
    closeButton->setObjectName(QStringLiteral("mountManagerClose"));
    buttons->addWidget(newMount);
    buttons->addWidget(all);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    outer->addLayout(buttons);
    rebuildList();
    reload();
}

// The form for callers that cannot wait, such as the constructor and the refresh button; the
// handlers await loadConfiguredMounts() themselves.
void MountManagerDlg::reload() { task::startDetached(loadConfiguredMounts(), "loading the mounts"); }

// Shows the placeholder, waits for the records, then builds the rows. After the wait the members
// are touched only if the dialog still exists; the tray rebuild is static and runs in either case.
QCoro::Task<void> MountManagerDlg::loadConfiguredMounts() {
    QPointer<MountManagerDlg> self(this);
    _isLoading = true;
    rebuildList();
    const QList<Mount> mounts = co_await mount_util::configuredMounts();
    if (self) {
        _mounts = mounts;
        _isLoading = false;
        rebuildList();
        // Emitted after the rebuild, so a listener already finds the new rows.
        emit listLoaded();
    }
    // the tray follows every load
    MountDialog::rebuildTray();
}

// Remote "gdrive" with path "docs" on "X:" gives "gdrive:docs -> X:"; an empty path drops the
// colon too, "gdrive -> X:". With neither a name nor a mount point the line is "Unknown -> N/A".
QString MountManagerDlg::mainLine(const Mount& m) {
    QString line = m.remoteName.value().value_or(QStringLiteral("Unknown"));
    const QString path = m.remotePath.value().value_or(QString());
    if (!path.isEmpty()) line += QLatin1Char(':') + path;
    return line + QStringLiteral(" -> ") + m.mountPoint.value().value_or(QStringLiteral("N/A"));
}

void MountManagerDlg::rebuildList() {
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately;
    // the stretch at the end is an item without a widget.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop, so a button that is still delivering its click is
            // not destroyed under it. Hiding the widget first takes the old row off the screen at
            // once.
            w->deleteLater();
        }
        delete item;
    }
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    // Tested before the empty list, because during a reload _mounts still holds the previous
    // records and on the first load it is empty without meaning that nothing is saved.
    if (_isLoading) {
        auto* l = new QLabel(QStringLiteral("…"));
        l->setObjectName(QStringLiteral("mountManagerLoading"));
        l->setAlignment(Qt::AlignCenter);
        list_->addWidget(l, 1);
        return;
    }
    if (_mounts.isEmpty()) {
        auto* l = new QLabel(l10n.noSavedMounts());
        l->setObjectName(QStringLiteral("noSavedMounts"));
        l->setAlignment(Qt::AlignCenter);
        list_->addWidget(l, 1);
        return;
    }
    for (int i = 0; i < _mounts.size(); ++i) list_->addWidget(_buildMountListItem(_mounts[i], i));
    // Takes up the spare height, so a few rows stay at the top instead of spreading over the area.
    list_->addStretch(1);
}

QWidget* MountManagerDlg::_buildMountListItem(const Mount& m, int index) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("mountRow%1").arg(index));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 4, 4);
    auto* icon = new QLabel;
    const RemoteItemRef item = FetchRemoteList::instance().getRemoteItem(m.remoteName.value().value_or(QString()));
    // A name for which the remote list has no item gets the local icon, so the row is still shown.
    icon->setPixmap(item ? remote_icon::getIconImage(*item, 20) : remote_icon::getLocalIconImage(20));
    h->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* main = new QLabel;
    main->setObjectName(QStringLiteral("mountMainLine"));
    // Cut to 420 pixels with an ellipsis at the end; the tooltip carries the whole line.
    main->setText(main->fontMetrics().elidedText(mainLine(m), Qt::ElideRight, 420));
    main->setToolTip(mainLine(m));
    texts->addWidget(main);
    const QString status = statusOf(m);
    auto* statusLine = new QLabel(l10n.status() + QStringLiteral(": ") + statusText(l10n, status));
    statusLine->setObjectName(QStringLiteral("mountStatusLine"));
    statusLine->setFont(font_util::textFont(8.5, QFont::Bold));
    // The faded text colour stays for "configured" and for any status not named below.
    QColor color = app_theme::withAlpha(app_theme::current().colors.onSurface, 140);
    if (status == QLatin1String("mounted")) color = QColor(0x2E, 0x9D, 0x4A);
    else if (status == QLatin1String("error")) color = QColor(0xD3, 0x2F, 0x2F);
    else if (status == QLatin1String("unmounted")) color = QColor(0xEF, 0x8C, 0x00);
    QPalette pal = statusLine->palette();
    pal.setColor(QPalette::WindowText, color);
    statusLine->setPalette(pal);
    // The colour can be read back from this property as "#rrggbb", for example "#2e9d4a" for a
    // mounted row; name() leaves out the alpha of the faded default.
    statusLine->setProperty("statusColor", color.name());
    texts->addWidget(statusLine);
    h->addLayout(texts, 1);

    QPointer<MountManagerDlg> self(this);
    const bool mounted = isMounted(m);
    // Turns a handler into a click callback. The record is captured by value, so it outlives a
    // replaced _mounts, and the handler takes it by value again, so the coroutine keeps its own
    // copy even if the row and this callback are deleted while it waits.
    const auto run = [self, m](QCoro::Task<void> (MountManagerDlg::*fn)(Mount)) {
        return [self, m, fn] {
            if (self) task::startDetached((self.data()->*fn)(m), "mount manager action");
        };
    };
    // Every status other than "mounted", "error" included, offers mounting, so a failed mount can
    // be tried again from its row.
    if (mounted)
        h->addWidget(action(QStringLiteral("■"), "unmountButton", l10n.unmount(), true,
                            run(&MountManagerDlg::_handleUnmountSavedConfig), QColor(0xEF, 0x8C, 0x00)));
    else
        h->addWidget(action(QStringLiteral("▶"), "mountButton", l10n.mount(), true, run(&MountManagerDlg::_handleMountSavedConfig)));
    h->addWidget(action(QStringLiteral("✎"), "editButton", mounted ? l10n.cannotEditMounted() : l10n.edit(), !mounted,
                        run(&MountManagerDlg::_handleEditSavedConfig)));
    // Read when the row is built: choosing another engine later does not change the button until
    // the next rebuild, which is why _openMountPath() tests the selection again.
    const ConnectionRef selected = ConnectionController::instance().selected();
    const bool local = selected && selected->isInternal;
    h->addWidget(action(QStringLiteral("↗"), "openButton", l10n.open(), mounted && local, run(&MountManagerDlg::_openMountPath)));
    h->addWidget(action(QStringLiteral("✖"), "deleteButton", mounted ? l10n.cannotDeleteMounted() : l10n.delete_(), !mounted,
                        run(&MountManagerDlg::_handleDeleteSavedConfig), QColor(0xD3, 0x2F, 0x2F)));
    return row;
}

void MountManagerDlg::alert(const QString& title, const QString& message) {
    dlg_util::showAlertDialog(this, title, message, AppLocalizations::of(nullptr).ok());
}

QCoro::Task<void> MountManagerDlg::_handleMountSavedConfig(Mount mount) {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const bool ok = co_await mount_util::mountRemote(mount, this, scope_, {.showLoading = true});
    // The outcome is stored before the test for the dialog, so the record gets its status even
    // when the dialog was closed during the mount. A record without an id has nothing to update.
    if (const auto id = mount.id.value()) {
        if (ok) co_await Mount::updateStatus(*id, QStringLiteral("mounted"));
        else co_await Mount::updateStatus(*id, QStringLiteral("error"), QStringLiteral("Mount command failed"));
    }
    if (!self) co_return;
    alert(l10n.mount(), ok ? l10n.mountSuccess() : l10n.failedMount());
    co_await loadConfiguredMounts();
}

QCoro::Task<void> MountManagerDlg::_handleUnmountSavedConfig(Mount mount) {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const QString point = mount.mountPoint.value().value_or(QString());
    const std::optional<qint64> id = mount.id.value();
    // Unmounting goes by the mount point and the status update by the id, so both must be there
    // before anything is started.
    if (point.isEmpty() || !id) {
        alert(l10n.error(), l10n.invalidMountConfig());
        co_return;
    }
    usage_event::log(QStringLiteral("click_unmount_saved_config"));
    const bool ok = co_await mount_util::unmountRemote(point, scope_);
    if (!self) co_return;
    if (ok) co_await Mount::updateStatus(*id, QStringLiteral("unmounted"));
    else co_await Mount::updateStatus(*id, QStringLiteral("error"), QStringLiteral("Unmount command failed"));
    // Tested a second time because the status update is another wait during which the dialog can
    // go away.
    if (!self) co_return;
    alert(l10n.unmount(), ok ? l10n.unmountSuccess() : l10n.unmountFailed());
    co_await loadConfiguredMounts();
}

QCoro::Task<void> MountManagerDlg::_handleEditSavedConfig(Mount mount) {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    if (!mount.id.value()) {
        alert(l10n.error(), l10n.invalidMountData());
        co_return;
    }
    // Repeats the condition that disables the edit button, on the status the record had when the
    // row was built.
    if (isMounted(mount)) {
        alert(l10n.editMount(), l10n.cannotEditMounted());
        co_return;
    }
    usage_event::log(QStringLiteral("click_edit_mount_config"));
    const bool saved = co_await MountDialog::showAndWait(this, -2, mount.id.value());
    // When the dialog ends without saving, nothing has changed and the list is left alone.
    if (saved && self) co_await loadConfiguredMounts();
}

QCoro::Task<void> MountManagerDlg::_openMountPath(Mount mount) {
    const QString point = mount.mountPoint.value().value_or(QString());
    const ConnectionRef selected = ConnectionController::instance().selected();
    // only a mount of the local engine is a folder of this machine
    if (!isMounted(mount) || point.isEmpty() || !selected || !selected->isInternal) co_return;
    QString path = point;
#ifdef Q_OS_WIN
    // On Windows a bare "X:" means the current folder of that drive, so it becomes "X:\" to name
    // the root. Other paths only get their slashes turned: "C:/mnt/a" becomes "C:\mnt\a".
    if (path.endsWith(QLatin1Char(':'))) path += QLatin1Char('\\');
    else path.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    // the desktop's own opener with the folder as one argument; no shell is involved
    const QUrl url = QUrl::fromLocalFile(path);
    if (!QDesktopServices::openUrl(url)) {
        const AppLocalizations& l10n = AppLocalizations::of(nullptr);
        alert(l10n.error(), l10n.failedToOpenMountPath() + QStringLiteral(": ") + url.toString());
    }
}

QCoro::Task<void> MountManagerDlg::_handleDeleteSavedConfig(Mount mount) {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const std::optional<qint64> id = mount.id.value();
    if (!id) co_return;
    QList<ButtonAction> actions;
    // Each button closes the question with its own value, and that value is what the wait below
    // returns: only true goes on to delete.
    actions.append(ButtonAction{l10n.cancel(), [] { dlg_util::popDialog(false); }});
    actions.append(ButtonAction{l10n.delete_(), [] { dlg_util::popDialog(true); }});
    const bool confirmed = co_await dlg_util::showChoiceDialog(l10n.deleteMountConfig(), l10n.confirmDeleteMountConfig(), actions);
    if (!confirmed || !self) co_return;
    usage_event::log(QStringLiteral("click_delete_mount_config"));
    const bool deleted = co_await Mount::delete_(*id);
    if (!self) co_return;
    if (!deleted) {
        alert(l10n.error(), l10n.failedToDeleteMountConfig() + QStringLiteral(": ") + QStringLiteral("the saved mount was not removed"));
        // The list is loaded after a failure too, so the rows show what is really stored.
        co_await loadConfiguredMounts();
        co_return;
    }
    alert(l10n.delete_(), l10n.mountConfigDeleted());
    co_await loadConfiguredMounts();
}

QCoro::Task<void> MountManagerDlg::handleNewMount() {
    QPointer<MountManagerDlg> self(this);
    usage_event::log(QStringLiteral("click_new_mount"));
    const bool saved = co_await MountDialog::showAndWait(this, -1, std::nullopt);
    if (saved && self) co_await loadConfiguredMounts();
}

// Writes no status itself, unlike the unmounting of a single row; after a success the rows show
// what the reload reads.
QCoro::Task<void> MountManagerDlg::unmountAll() {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    usage_event::log(QStringLiteral("click_unmount_all"));
    const bool ok = co_await mount_util::unmountAllRemotes(scope_);
    if (!self) co_return;
    alert(l10n.unmountAll(), ok ? l10n.unmountAllSuccess() : l10n.unmountAllFailed());
    if (ok) co_await loadConfiguredMounts();
}
