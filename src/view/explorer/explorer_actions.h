#pragma once
// The file actions of one explorer view that its folder tree and file list call from their menus, drops and
// key pastes. The explorer view fills them; an empty one does nothing.

#include <QList>
#include <functional>

#include "model/file_item.h"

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
    // Entries dropped on `folder`: copied or moved there.
    std::function<void(QList<FileItemRef> items, FileItemRef folder)> onDrop;
    // Files dropped from the desktop (local paths) on `folder`.
    std::function<void(QStringList localPaths, FileItemRef folder)> onDropLocalFiles;
    // Shows the public link of the entry.
    std::function<void(FileItemRef item)> onGetPublicLink;
};
