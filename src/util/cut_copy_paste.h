#pragma once
// The explorer clipboard of this process (every window process has its own): the entries that were copied
// or cut, and whether a paste moves them.

#include <QList>

#include "model/file_item.h"

class CutCopyPaste {
public:
    CutCopyPaste() = delete;

    // The clipboard's entries; empty until the first copy or cut.
    static inline QList<FileItemRef> _items{};
    // A paste moves the entries (true) or copies them (false, at start).
    static inline bool isCut = false;

    // The entry alone, to be copied.
    static void copyItem(FileItemRef item);
    // The entry alone, to be moved.
    static void cutItem(FileItemRef item);
    // Empties the list; `isCut` stays.
    static void clearItems();
    static bool hasItems() { return !_items.isEmpty(); }
    // Replaces the entries by `items` (a selection) and sets the mode.
    static void setItems(QList<FileItemRef> items, bool cut);
    // A copy of the list, as a paste reads it.
    static QList<FileItemRef> items() { return _items; }
    // Logs the path of every entry at debug level.
    static void toStringItems();
};
