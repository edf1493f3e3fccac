#pragma once
// The small line icons of the explorer, drawn in code at any size and in any colour: folder, file, chevron,
// add, reload, drag handle, arrows and the like.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace explorer_icons {
enum class Glyph {
    folder,
    file,
    image,
    audio,
    video,
    archive,
    pdf,
    article,
    cloud,
    chevronRight,
    add,
    reload,
    dragHandleHorizontal,  // the handle of a splitter that moves sideways
    dragHandleVertical,    // the handle of a splitter that moves up and down
    arrowForward,
    arrowUpward,
    arrowDownward,
    link,
    mount,
    edit,
    alias,
    // the entries of the explorer's menus
    download,
    upload,
    cut,
    copy,
    paste,
    trash,
    newFolder,
    openInNew,
    sync,
};
QPixmap pixmap(Glyph glyph, int size, const QColor& color);
QIcon icon(Glyph glyph, const QColor& color, int size = 20);
// The glyph of an icon name of explorer_common::getDisplayIconData ("folder", "image", "article", ...).
Glyph glyphForIconName(const QString& name);
}  // namespace explorer_icons
