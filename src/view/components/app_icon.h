#pragma once
// The application icon, drawn at any size: a wave over a rounded square in the theme's primary colour.

#include <QIcon>
#include <QPixmap>

namespace app_icon {
QPixmap pixmap(int size);
QIcon icon();
}  // namespace app_icon
