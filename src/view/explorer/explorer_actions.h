#pragma once
// The file actions of one explorer view that its folder tree and file list call from their menus, drops and
// key pastes. The explorer view fills them; an empty one does nothing.

#include <QList>
#include <functional>

#include "model/file_item.h"

// How entries reach a folder: dragged (the Ctrl key decides with the remotes) or pasted by Ctrl+V (the
// clipboard's cut or copy mode decides).
struct DropOptions {
    bool isKeyPaste = false;
    bool isCut = false;
};

struct ExplorerActions {
    // Asks for a name and makes a folder in `folder`.
    std::function<void(FileItemRef folder)> onCreateDirectory;
    // Asks, then deletes the entries.
    std::function<void(QList<FileItemRef> items)> onDelete;
    // Pastes the explorer clipboard into `folder`.
    std::function<void(FileItemRef folder)> onPaste;
    // Asks for a new name for the entry.
    std::function<void(FileItemRef item)> onRename;
    // Lists `folder` again wherever it is shown.
    std::function<void(FileItemRef folder)> onReload;
    // Entries dropped or key-pasted on `target` (a folder, or a file standing for the folder that holds it):
    // copied or moved there after the confirmation the settings ask for. `ctrl` is the Ctrl state at the drop.
    std::function<void(QList<FileItemRef> items, FileItemRef target, bool ctrl, DropOptions options)> onDrop;
    // Files dropped from the desktop (local paths) on `folder`; Ctrl does not count for them.
    std::function<void(QStringList localPaths, FileItemRef folder)> onDropLocalFiles;
    // Shows the public link of the entry.
    std::function<void(FileItemRef item)> onGetPublicLink;
};
