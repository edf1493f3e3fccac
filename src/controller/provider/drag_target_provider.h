#pragma once
// The folder that currently accepts a drag of explorer entries, as the drop places of the file lists and
// folder trees report it (none at start). A drop does not clear it; the drag label reads it only while a
// drag lasts.

#include "base/notifier.h"
#include "base/state_scope.h"
#include "model/file_item.h"

class DragTargetNotifier : public Notifier<FileItemRef> {
    Q_OBJECT
public:
    DragTargetNotifier() : Notifier<FileItemRef>(nullptr) {}
    // Sets the folder (nullptr: none); the same entry again changes nothing.
    void set(FileItemRef folder) {
        if (state_ != folder) setState(std::move(folder));
    }
};

inline const Provider<DragTargetNotifier> dragTargetProvider{
    "dragTargetProvider", [](StateScope&) { return std::make_unique<DragTargetNotifier>(); }};
