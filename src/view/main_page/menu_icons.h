#pragma once
// The glyphs of the main menu's entries, the pin button, the tray's mount entries and the About dialog, drawn
// in one colour on a transparent square so that the buttons tint them to their own foreground.

#include <QIcon>

namespace menu_icons {
enum class Glyph {
    sync,
    compareArrows,
    briefcase,
    window,
    add,
    cloud,
    addToDrive,
    polyline,
    gear,
    layout,
    squareSplit,
    square,
    browserUpdated,
    feedback,
    book,
    info,
    arrowUp,
    pushPin,
    close,
    localDrive,
};
QIcon icon(Glyph glyph);
}  // namespace menu_icons
