#pragma once
// The buttons of an explorer tab's path row: the alias button inside the path box (makes an alias remote of
// the current folder through a small dialog), and the mount, edit-remote and reload buttons at the row's end.

#include <QString>
#include <functional>

#include "model/file_item.h"

class ExplorerView;
class QDialog;
class QWidget;

namespace path_row_buttons {
struct Hooks {
    // Opens the remote editor for `remoteName`; `onSaved` runs once the remote has been saved. Empty: the
    // edit-remote button is not shown.
    std::function<void(QWidget* context, QString remoteName, std::function<void()> onSaved)> editRemote;
};
Hooks& hooks();

// Adds the buttons to `view`'s path row (start-up installs it as the view's hook).
void addTo(ExplorerView* view, QWidget* aliasPlace, QWidget* buttonsPlace);

// The alias name offered for `folder`: in a local tab the folder's name, otherwise the remote's name, "_"
// and the folder's name; only a-z, A-Z, 0-9, "_", "-" and "." are kept.
QString defaultAliasName(bool localTab, const FileItem& folder);

// The dialog that creates an alias remote for the view's current folder, filled with `defaultName`.
QDialog* showCreateAliasDialog(ExplorerView* view, const QString& defaultName);
}  // namespace path_row_buttons
