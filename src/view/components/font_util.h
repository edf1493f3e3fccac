#pragma once
// The text font of the application's screens.

#include <QFont>
#include <QLocale>
#include <QString>

namespace font_util {
// "Poppins" for every locale; where it is not installed the platform's sans-serif font stands in.
QString getFontFamilyForLocale(const QLocale& locale);
// The text font for a style: `pointSize` and `weight` on the family above.
QFont textFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
}  // namespace font_util
