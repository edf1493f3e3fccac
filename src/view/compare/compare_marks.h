#pragma once
// The folder comparison's row marks and tool images, drawn in the theme's colours: the arrows of the copy
// directions, equal and not equal, the error mark, the folder navigation and find-folder tools and the filter.
// A "not selected" variant is the same image in a muted grey. The image buttons and dividers of the dialog.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QToolButton;
class QWidget;

namespace compare_marks {
enum class Mark {
    arrowRightCopy,
    arrowLeftCopy,
    equal,
    equalNot,
    anyError,
    deleteMark,
    folderLower,
    folderUpper,
    findSmallest,
    findSmall,
    findLarge,
    findLargest,
    filter,
    folder,
    refresh,
    stop,
};
QPixmap pixmap(Mark mark, int size, bool selected = true);
QIcon icon(Mark mark, int size = 20, bool selected = true);

// The dialog's square image buttons of `size` pixels, and its thin dividers.
QToolButton* toolButton(const QIcon& icon, int size, const QString& tooltip = {});
QWidget* vDivider(const QColor& color = QColor(0x9E, 0x9E, 0x9E));
QWidget* hDivider();
}  // namespace compare_marks
