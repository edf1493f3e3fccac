/*
 * Holds the copied or cut entries in static state; the single-entry calls also go through
 * setItems, which replaces the list and the mode together.
 */
#include "util/cut_copy_paste.h"

#include "util/dprint.h"

void CutCopyPaste::copyItem(FileItemRef item) { setItems({std::move(item)}, false); }

void CutCopyPaste::cutItem(FileItemRef item) { setItems({std::move(item)}, true); }

void CutCopyPaste::clearItems() { _items = {}; }

void CutCopyPaste::setItems(QList<FileItemRef> items, bool cut) {
    clearItems();
    isCut = cut;
    _items = std::move(items);
}

void CutCopyPaste::toStringItems() {
    for (const FileItemRef& item : _items)
        if (item) dprint::appLog(QStringLiteral("debug"), item->Path);
}
