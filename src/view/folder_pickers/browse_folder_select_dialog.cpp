/*
 * Shows a modal folder tree for one remote and turns the chosen folder into a path. The widgets
 * are built first and handed to the base class; the constructor then creates the tree model on the
 * remote's root and connects the tree's signals. The first show schedules a walk along the initial
 * path that lists one level at a time. The walk and the user's taps both end in onFolderSelected,
 * which keeps the selected folder and the highlighted path in step. OK stores the result before
 * closing, and pick hands it to the caller.
 */
#include "view/folder_pickers/browse_folder_select_dialog.h"

#include <QPointer>
#include <QTimer>

#include "base/task.h"
#include "l10n/app_localizations.h"
#include "util/rclone_path.h"
#include "util/ui/dlg_util.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_container_in_dlg.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/folder_pickers/picker_parts.h"

// Carries the widgets from makeParts to the private constructor, because the base class needs
// title, body and actions before any member of this class is initialised.
struct BrowseFolderSelectDialog::Parts {
    QWidget* title;
    QWidget* body;
    QList<QWidget*> actions;
    FolderTreeView* tree;
};

// `self` may only be captured here, not read: neither the base class nor the members are
// constructed when this runs.
BrowseFolderSelectDialog::Parts BrowseFolderSelectDialog::makeParts(BrowseFolderSelectDialog* self) {
    // Built before the dialog exists: the callbacks reach it once it does.
    const AppLocalizations& l = AppLocalizations::of(nullptr);
    Parts parts;
    parts.title = picker_parts::titleRow(l.selectFolder(), [self] { self->reject(); });
    parts.tree = new FolderTreeView(24);
    parts.tree->setObjectName(QStringLiteral("folderTree"));
    parts.tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    parts.body = new CustomContainerInDlg(parts.tree, {.width = 420, .height = 380, .padding = QMargins(4, 4, 4, 4)});
    auto* cancel = new CustomFilledButton(l.cancel(), [self] { self->reject(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new CustomFilledButton(l.ok(), [self] {
        // A folder of the POSIX disk is answered as the machine writes it, from its "/".
        const QString path = self->selectedFolder_ ? self->selectedFolder_->Path : QString();
        // Stored before accept(), so the answer is in place once the dialog closes. The reject
        // paths never set it, which leaves it empty.
        self->result_ = rclone_path::shownPath(self->remoteName_, path);
        self->accept();
    });
    ok->setObjectName(QStringLiteral("okButton"));
    parts.actions = {cancel, ok};
    return parts;
}

BrowseFolderSelectDialog::BrowseFolderSelectDialog(QString remoteName, QString initialPath, QWidget* parent)
    : BrowseFolderSelectDialog(makeParts(this), std::move(remoteName), std::move(initialPath), parent) {}

BrowseFolderSelectDialog::BrowseFolderSelectDialog(Parts parts, QString remoteName, QString initialPath,
                                                   QWidget* parent)
    : CustomDialog(parts.title, parts.body, parts.actions, std::nullopt, parent),
      remoteName_(std::move(remoteName)),
      initialPath_(std::move(initialPath)),
      tree_(parts.tree) {
    setObjectName(QStringLiteral("browseFolderSelectDialog"));
    setModal(true);
    // The root is selected from the start, so OK has an answer even when the initial path leads
    // nowhere.
    selectedFolder_ = folder_tree::rootFolder(remoteName_);
    model_ = new FolderTreeModel(selectedFolder_, this);
    model_->setSelectedPath(selectedFolder_->Path);
    tree_->setModel(model_);
    connect(tree_, &FolderTreeView::folderTapped, this,
            [this](const QModelIndex& index) { onFolderSelected(model_->itemAt(index)); });
    connect(tree_, &FolderTreeView::expandButtonTapped, this, &BrowseFolderSelectDialog::onExpandButton);
}

void BrowseFolderSelectDialog::showEvent(QShowEvent* event) {
    CustomDialog::showEvent(event);
    // Show events can come again, for instance after the dialog was hidden; the walk must run only
    // once or it would override the user's choice.
    if (opened_) return;
    opened_ = true;
    // After the first frame: open the tree along the initial path.
    QTimer::singleShot(0, this, [this] {
        // The lambda captures nothing and takes the dialog as a parameter. Parameters are copied
        // into the coroutine's frame, whereas captures would die with the lambda object while the
        // coroutine still waits.
        auto run = [](QPointer<BrowseFolderSelectDialog> self) -> QCoro::Task<void> {
            if (!self) co_return;
            co_await self->loadPath(self->initialPath_);
            // Sent also when the walk stopped early at an unknown name, but not once the dialog
            // has been destroyed.
            if (self) emit self->initialPathLoaded();
        };
        task::startDetached(run(this), "folder picker opening");
    });
}

// "/home/me" splits into "", "home" and "me": the first is skipped, then "home" is looked up under
// the root and "me" under "home". The empty text splits into a single empty part and so selects
// the root.
QCoro::Task<void> BrowseFolderSelectDialog::loadPath(QString path) {
    QPointer<BrowseFolderSelectDialog> self(this);
    const QStringList parts = path.split(QLatin1Char('/'));
    FileItemRef current = model_->root();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i == 0 && part.isEmpty() && parts.size() > 1) continue;  // a leading "/"
        if (i == 0 && part.isEmpty()) break;                         // the empty text: the root
        co_await model_->loadChildren(current);
        // The dialog may have been destroyed during the listing, so this test must come before
        // model_ is touched again.
        if (!self) co_return;
        const FileItemRef next = model_->childNamed(current->Path, part);
        if (!next) co_return;
        current = next;
    }
    onFolderSelected(current);
    // The folder named is opened too, so its sub-folders show under it.
    co_await model_->loadChildren(current);
}

// An index without an item arrives as a null folder and changes nothing.
void BrowseFolderSelectDialog::onFolderSelected(FileItemRef folder) {
    if (!folder) return;
    selectedFolder_ = std::move(folder);
    model_->setSelectedPath(selectedFolder_->Path);
}

// A folder not listed yet is only listed here. One already listed is opened or closed, and one
// known to have no sub-folders is left alone.
void BrowseFolderSelectDialog::onExpandButton(const QModelIndex& index) {
    const FileItemRef folder = model_->itemAt(index);
    if (!folder) return;
    const std::optional<QList<FileItemRef>> children = model_->cachedChildren(folder->Path);
    if (!children) {
        task::startDetached(model_->loadChildren(folder), "folder picker listing");
    } else if (!children->isEmpty()) {
        tree_->setExpanded(index, !tree_->isExpanded(index));
    }
}

QCoro::Task<std::optional<QString>> BrowseFolderSelectDialog::pick(QWidget* context, QString remoteName,
                                                                   QString initialPath) {
    auto* dialog = new BrowseFolderSelectDialog(std::move(remoteName), std::move(initialPath));
    // The dialog may be destroyed while the coroutine waits; the caller then gets the same empty
    // answer as after Cancel.
    QPointer<BrowseFolderSelectDialog> guard(dialog);
    co_await dlg_util::present(dialog, context, false);
    co_return guard ? guard->result() : std::nullopt;
}
