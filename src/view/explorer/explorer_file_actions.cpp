#include "view/explorer/explorer_file_actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/file_operation.h"
#include "controller/provider/ctrl_cmd_keydown_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/settings_controller.h"
#include "controller/usage_data_collector.h"
#include "model/remote_fs_info.h"
#include "model/remote_item.h"
#include "l10n/app_localizations.h"
#include "util/cut_copy_paste.h"
#include "util/dprint.h"
#include "util/explorer_common.h"
#include "util/file_item_order.h"
#include "util/rclone_path.h"
#include "util/ui/dlg_util.h"
#include "util/visible_name.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/snack_bar.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_list_view.h"
#include "view/explorer/explorer_view.h"
#include "view/components/usage_event.h"

namespace explorer_file_actions {
namespace {

QLabel* titleLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// A dialog with a content and two buttons; answers whether the second one closed it.
QCoro::Task<bool> confirm(QWidget* context, QString title, QWidget* content, QString cancelText, QString okText,
                          const char* name) {
    auto ref = std::make_shared<QPointer<QDialog>>();
    auto* cancel = new CustomFilledButton(cancelText, [ref] {
        if (*ref) (*ref)->reject();
    });
    auto* ok = new CustomFilledButton(okText, [ref] {
        if (*ref) (*ref)->accept();
    });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    QDialog* dialog = new CustomDialog(titleLabel(title), content, {cancel, ok});
    dialog->setObjectName(QString::fromLatin1(name));
    *ref = dialog;
    const int result = co_await dlg_util::present(dialog, context, true);
    co_return result == QDialog::Accepted;
}

// Asks for a name; none when the dialog was closed without its button. Enter in the field counts as the button.
QCoro::Task<std::optional<QString>> askName(QWidget* context, QString title, QString hint, QString initial,
                                            QString buttonText, const char* name) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(hint);
    field->setMinimumWidth(360);
    field->selectAll();
    auto ref = std::make_shared<QPointer<QDialog>>();
    auto* cancel = new CustomFilledButton(l.cancel(), [ref] {
        if (*ref) (*ref)->reject();
    });
    auto* ok = new CustomFilledButton(buttonText, [ref] {
        if (*ref) (*ref)->accept();
    });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    QDialog* dialog = new CustomDialog(titleLabel(title), field, {cancel, ok});
    dialog->setObjectName(QString::fromLatin1(name));
    *ref = dialog;
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    QPointer<QLineEdit> guard(field);
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    QString typed;
    QObject::connect(dialog, &QDialog::accepted, field, [field, &typed] { typed = field->text(); });
    const int result = co_await dlg_util::present(dialog, context, true);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return typed;
}

bool windowsEngine() { return ConnectionController::instance().selectedOs() == QLatin1String("windows"); }

// The trimmed name when it may be sent; otherwise the refusal is shown and none comes back.
std::optional<QString> checkedName(QWidget* context, const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return std::nullopt;
    if (!explorer_common::isAcceptableItemName(name, windowsEngine())) {
        snack_bar::show(context, AppLocalizations::of(context).invalidItemName(), 4000, app_theme::current().colors.error);
        return std::nullopt;
    }
    return name;
}

FileItemRef folderOf(const FileItemRef& target) {
    if (!target) return nullptr;
    if (target->IsDir) return target;
    return target->parent ? target->parent : target;
}

// The drop folder as the question names it: the remote at its top, else the folder's own name (the current
// folder after ".." or the path bar has no parent, yet it is not the remote's top).
QString dropFolderName(const FileItem& folder) {
    if (folder.Path.isEmpty() && folder.Remote) return visible_name::of(*folder.Remote);
    if (folder.DisplayName && !folder.DisplayName->isEmpty()) return visible_name::of(*folder.DisplayName);
    if (!folder.Name.isEmpty() && folder.Name != QLatin1String("/")) return visible_name::of(folder.Name);
    return visible_name::of(folder.Path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
}

bool sameFolder(const FileItem& a, const FileItem& b) { return a.Remote == b.Remote && a.Path == b.Path; }

// How the remote of `entry` compares names: a remote that ignores case ("CaseInsensitive" among the engine's
// features: a Windows disk, Dropbox, OneDrive) holds one item for "a.txt" and "A.txt". Asked of the engine
// when the remote's capabilities are not known yet; case-sensitive when the engine cannot tell.
QCoro::Task<Qt::CaseSensitivity> nameCaseOf(FileItemRef entry) {
    std::optional<RemoteFsInfo> info;
    if (entry->remoteItem && entry->remoteItem->fsInfo) info = entry->remoteItem->fsInfo;
    else if (entry->Remote) info = co_await API::getFsInfo(*entry->Remote);
    if (info && info->features && info->features->value(QStringLiteral("CaseInsensitive"), false))
        co_return Qt::CaseInsensitive;
    co_return Qt::CaseSensitive;
}

// The entries of `folder` that an item of the same name among `items` would replace, in the order of
// `items`; none when the folder cannot be listed.
QCoro::Task<QStringList> clashingNames(QList<FileItemRef> items, FileItemRef folder) {
    const file_item_provider::Listing present = co_await file_item_provider::listChildFileItems(folder, false);
    if (present.failed || present.items.isEmpty()) co_return QStringList{};
    const Qt::CaseSensitivity cs = co_await nameCaseOf(folder);
    QStringList clashes;
    for (const FileItemRef& item : items)
        for (const FileItemRef& e : present.items)
            if (e->Name.compare(item->Name, cs) == 0) {
                clashes << e->Name;
                break;
            }
    co_return clashes;
}

QWidget* dropTable(const QList<FileItemRef>& items, const AppLocalizations& l) {
    auto* table = new QTableWidget(int(items.size()), 4);
    table->setObjectName(QStringLiteral("dropItems"));
    table->setHorizontalHeaderLabels({QString(), l.name(), l.dateModified(), l.size()});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(0, 32);
    for (int i = 0; i < items.size(); ++i) {
        const FileItem& e = *items[i];
        const explorer_common::DisplayIcon icon = explorer_common::getDisplayIcon(e);
        table->setItem(i, 0, new QTableWidgetItem(explorer_icons::icon(explorer_icons::glyphForIconName(icon.name),
                                                                       QColor::fromRgba(icon.argb)),
                                                  QString()));
        table->setItem(i, 1, new QTableWidgetItem(visible_name::of(e.Name)));
        table->setItem(i, 2, new QTableWidgetItem(file_item_order::dateModifiedText(e)));
        auto* size = new QTableWidgetItem(e.IsDir || e.Size < 0 ? QString() : file_item_order::sizeText(e));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 3, size);
    }
    // The date, the size and their headers read whole, on one line, in every language; the name takes the rest.
    table->setWordWrap(false);
    table->resizeColumnToContents(2);
    table->resizeColumnToContents(3);
    table->setFixedHeight(table->horizontalHeader()->height() + 10 * table->verticalHeader()->defaultSectionSize() + 4);
    table->setMinimumWidth(560);
    return table;
}

// A local file's modification time as a drop carries it: local date and time with milliseconds, and the
// microseconds when there are any.
QString localFileTimeText(const QDateTime& time) {
    if (!time.isValid()) return QString();
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

SettingsController* settingsOf(StateScope* scope) {
    try {
        return scope ? scope->read(settingsControllerProvider)->controller : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

QCoro::Task<void> onDrop(QPointer<ExplorerView> view, QList<FileItemRef> items, FileItemRef target, bool ctrl,
                         DropOptions options) {
    if (!view || items.isEmpty() || !target) co_return;
    const FileItemRef folder = folderOf(target);
    const bool move = dropMoves(*items.first(), *folder, ctrl, options.isKeyPaste, options.isCut);
    StateScope* scope = view->scope();
    SettingsController* settings = settingsOf(scope);
    // Without readable settings the drop is confirmed, the default.
    if (!settings || settings->state().confirmDragAndDrop) {
        const AppLocalizations& l = AppLocalizations::of(view);
        const int count = int(items.size());
        const QString title = move ? l.confirmDragAndDropMoveText(count, dropFolderName(*folder))
                                   : l.confirmDragAndDropCopyText(count, dropFolderName(*folder));
        const QStringList clashes = co_await clashingNames(items, folder);
        if (!view) co_return;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!clashes.isEmpty()) {
            // What the transfer replaces, named before it runs: the count and the first few names.
            constexpr int kNamed = 5;
            QStringList first;
            for (const QString& name : clashes.mid(0, kNamed)) first << visible_name::of(name);
            QString named = first.join(QStringLiteral(", "));
            if (clashes.size() > kNamed) named += QStringLiteral(", …");
            auto* replaced = new QLabel(l.dropReplacesItems(int(clashes.size()), named));
            replaced->setObjectName(QStringLiteral("dropReplacesItems"));
            replaced->setWordWrap(true);
            replaced->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::current().colors.error.name()));
            layout->addWidget(replaced);
        }
        layout->addWidget(dropTable(items, l));
        // A check box reads "&" as the mark of its shortcut letter: doubled, it shows as written ("Drag & Drop").
        auto* box = new QCheckBox(l.settingsConfirmDragAndDrop().replace(QLatin1Char('&'), QStringLiteral("&&")));
        box->setObjectName(QStringLiteral("confirmDragAndDrop"));
        box->setChecked(true);
        if (settings)
            QObject::connect(box, &QCheckBox::toggled, settings, [settings](bool on) { settings->updateConfirmDragAndDrop(on); });
        layout->addWidget(box);
        const bool ok = co_await confirm(view, title, content, l.cancel(), l.ok(), "dropConfirmDialog");
        if (!ok || !view) co_return;
    }
    // The question named the entries of the same name as replaced: so they are, whatever their size and time.
    if (move) FileOperation::moveFileItems(scope, items, folder, FileOperation::SameNames::replace);
    else co_await FileOperation::copyFileItems(scope, items, folder, FileOperation::SameNames::replace);
}

QCoro::Task<void> onCreateDirectory(QPointer<ExplorerView> view, FileItemRef folder) {
    if (!view || !folder) co_return;
    usage_event::log("on_create_directory");
    const AppLocalizations& l = AppLocalizations::of(view);
    const auto typed = co_await askName(view, l.createDirectoryUnder(visible_name::of(folder->Name)), l.directoryName(), QString(),
                                        l.create(), "newFolderDialog");
    if (!typed || !view) co_return;
    const auto name = checkedName(view, *typed);
    if (!name) co_return;
    FileOperation::createDirectory(view->scope(), folder, *name);
}

QCoro::Task<void> onRename(QPointer<ExplorerView> view, FileItemRef item) {
    if (!view || !item) co_return;
    usage_event::log("on_rename");
    const AppLocalizations& l = AppLocalizations::of(view);
    const auto typed = co_await askName(view, l.rename() + QStringLiteral(" \"") + visible_name::of(item->Name) + QLatin1Char('"'), l.newName(),
                                        item->Name, l.rename(), "renameDialog");
    if (!typed || !view) co_return;
    const auto name = checkedName(view, *typed);
    if (!name || *name == item->Name) co_return;
    // Another entry of that name in the folder would be replaced without a word: the rename is refused.
    auto holder = std::make_shared<FileItem>();
    holder->IsDir = true;
    holder->Size = -1;
    holder->Remote = item->Remote;
    holder->Path = item->parent ? item->parent->Path : QString();
    if (!item->parent) {
        const QString parentPath = rclone_path::getParentPath(item->Path);
        holder->Path = parentPath == QLatin1String(".") ? QString() : parentPath;
    }
    holder->remoteItem = item->remoteItem;
    const file_item_provider::Listing siblings = co_await file_item_provider::listChildFileItems(holder, false);
    if (!view) co_return;
    if (siblings.failed) {
        snack_bar::show(view, l.failedToLoadData(siblings.error.value_or(QString())), 5000, app_theme::current().colors.error);
        co_return;
    }
    // Names compare as the remote compares them; the item itself may change the case of its name.
    const Qt::CaseSensitivity cs = co_await nameCaseOf(item);
    if (!view) co_return;
    for (const FileItemRef& e : siblings.items) {
        if (e->Path != item->Path && e->Name.compare(*name, cs) == 0) {
            snack_bar::show(view, AppLocalizations::of(view).renameTargetExists(*name), 5000,
                            app_theme::current().colors.error);
            co_return;
        }
    }
    // The list waits for the reload only when it shows the renamed item's folder: a folder renamed from the
    // tree may lie elsewhere, and then no reload of the list follows.
    ExplorerListView* list = view->listView();
    if (list->currentFolder() && sameFolder(*list->currentFolder(), *holder)) list->setLoading();
    co_await FileOperation::renameFileItem(view->scope(), item, *name);
}

QCoro::Task<void> onDelete(QPointer<ExplorerView> view, QList<FileItemRef> items) {
    if (!view || items.isEmpty()) co_return;
    usage_event::log("on_delete");
    const AppLocalizations& l = AppLocalizations::of(view);
    const int count = int(items.size());
    // The question names what goes: the number of entries and their names.
    QStringList names;
    for (const FileItemRef& e : items) names << e->Name;
    auto* text = new QLabel(l.confirmDeleteItems(count) + QStringLiteral("\n\n") + explorer_common::namedItemsText(names));
    text->setObjectName(QStringLiteral("deleteQuestion"));
    text->setWordWrap(true);
    const bool ok = co_await confirm(view, l.deleteItems(count), text, l.cancel(), l.delete_(), "deleteDialog");
    dprint::appLogDebug(QStringLiteral("onDelete: value=") + (ok ? QStringLiteral("Delete") : QStringLiteral("Cancel")));
    if (!ok || !view) co_return;
    co_await FileOperation::deleteFileItems(view->scope(), items);
}

QCoro::Task<void> onGetPublicLink(QPointer<ExplorerView> view, FileItemRef item) {
    if (!view || !item) co_return;
    usage_event::log("on_get_public_link");
    const AppLocalizations& l = AppLocalizations::of(view);
    auto* waiting = new QWidget;
    auto* wl = new QVBoxLayout(waiting);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    wl->addWidget(bar);
    wl->addWidget(new QLabel(l.loading()));
    QDialog* progress = new CustomDialog(titleLabel(l.publicLink()), waiting, {});
    progress->setObjectName(QStringLiteral("publicLinkProgress"));
    auto run = [](QDialog* d, QWidget* ctx) -> QCoro::Task<void> { co_await dlg_util::present(d, ctx, false); };
    task::startDetached(run(progress, view), "public link progress");
    QPointer<QDialog> progressGuard(progress);
    const std::optional<QString> link = co_await API::getPublicLink(item->Remote.value_or(QString()), item->Path);
    if (progressGuard) progressGuard->accept();
    if (!view) co_return;
    if (!link || link->isEmpty()) {
        snack_bar::show(view, l.noPublicLinkAvailable());
        co_return;
    }
    auto* text = new QLabel(*link);
    text->setObjectName(QStringLiteral("publicLinkText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString value = *link;
    QPointer<ExplorerView> v = view;
    const bool copy = co_await confirm(view, l.publicLink(), text, l.close(), l.copyToClipboard(), "publicLinkDialog");
    if (copy && v) {
        QApplication::clipboard()->setText(value);
        snack_bar::show(v, AppLocalizations::of(v).copiedToClipboard());
    }
}
}  // namespace

bool dropMoves(const FileItem& first, const FileItem& dropFolder, bool ctrlHeld, bool isKeyPaste, bool isCut) {
    if (isKeyPaste) return isCut;
    return explorer_common::dropMoves(first, dropFolder, ctrlHeld);
}

ExplorerActions makeActions(ExplorerView* view) {
    QPointer<ExplorerView> v(view);
    ExplorerActions a;
    a.onDrop = [v](QList<FileItemRef> items, FileItemRef target, bool ctrl, DropOptions options) {
        task::startDetached(onDrop(v, std::move(items), std::move(target), ctrl, options), "explorer drop");
    };
    a.onDropLocalFiles = [v](QStringList paths, FileItemRef folder) {
        if (!v || !folder) return;
        // Each file keeps its own folder: files from different folders are each taken from where they are.
        QList<FileItemRef> items;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            auto e = std::make_shared<FileItem>();
            const QString p = QDir::fromNativeSeparators(path);
            e->Name = p.section(QLatin1Char('/'), -1);
            e->IsDir = info.isDir();
            e->Size = e->IsDir ? 0 : info.size();
            if (!e->IsDir) e->ModTime = localFileTimeText(info.lastModified());
            const QString root = p.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : p.left(3);
            e->Remote = root;
            e->Path = p.mid(root.size());
            e->ID = e->Path;
            auto parent = std::make_shared<FileItem>();
            parent->IsDir = true;
            parent->Size = -1;
            parent->Remote = root;
            parent->Path = e->Path.section(QLatin1Char('/'), 0, -2);
            parent->remoteItem = folder->remoteItem;
            e->parent = parent;
            e->remoteItem = folder->remoteItem;
            items << e;
        }
        task::startDetached(onDrop(v, items, folder, false, {}), "explorer drop of local files");
    };
    a.onPaste = [v](FileItemRef target) {
        if (!v || !target || !CutCopyPaste::hasItems()) return;
        const QList<FileItemRef> items = CutCopyPaste::items();
        const FileItemRef folder = folderOf(target);
        if (CutCopyPaste::isCut) FileOperation::moveFileItems(v->scope(), items, folder, FileOperation::SameNames::replace);
        else
            task::startDetached(FileOperation::copyFileItems(v->scope(), items, folder, FileOperation::SameNames::replace),
                                "explorer paste");
    };
    a.onCreateDirectory = [v](FileItemRef folder) {
        task::startDetached(onCreateDirectory(v, std::move(folder)), "explorer new folder");
    };
    a.onRename = [v](FileItemRef item) { task::startDetached(onRename(v, std::move(item)), "explorer rename"); };
    a.onDelete = [v](QList<FileItemRef> items) { task::startDetached(onDelete(v, std::move(items)), "explorer delete"); };
    a.onReload = [v](FileItemRef folder) {
        if (!v || !folder) return;
        usage_event::log("on_reload_folder");
        if (v->treeReloadRequired) v->treeReloadRequired(folder->Path);
        // The list is listed again only when it shows that folder: a reload never moves the view elsewhere.
        ExplorerListView* list = v->listView();
        if (list->currentFolder() && sameFolder(*list->currentFolder(), *folder)) list->reloadRequired(folder->Path);
    };
    a.onGetPublicLink = [v](FileItemRef item) {
        task::startDetached(onGetPublicLink(v, std::move(item)), "explorer public link");
    };
    return a;
}
}  // namespace explorer_file_actions
