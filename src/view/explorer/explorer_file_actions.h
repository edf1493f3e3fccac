#pragma once
// The file actions of an explorer view: drop and paste (copy or move), new folder, rename, delete, reload and
// the public link, each asking what it needs in a dialog before it hands the work to the file operations.

#include "view/explorer/explorer_actions.h"

class ExplorerView;

namespace explorer_file_actions {
// The actions of `view`; they act on the view's engine, list and tree.
ExplorerActions makeActions(ExplorerView* view);
// Copy or move for a drop: same remote moves unless Ctrl is held, another remote copies unless Ctrl is held;
// a key paste follows the clipboard's mode instead.
bool dropMoves(const FileItem& first, const FileItem& dropFolder, bool ctrlHeld, bool isKeyPaste, bool isCut);
}  // namespace explorer_file_actions
