/*
 * Builds the text font from the application's own font, with two fallback families.
 */
#include "view/components/font_util.h"

#include <QApplication>

namespace font_util {
QString getFontFamilyForLocale(const QLocale&) { return QStringLiteral("Poppins"); }

QFont textFont(qreal pointSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setFamilies({getFontFamilyForLocale(QLocale()), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    // Zero or less keeps the application font's size.
    if (pointSize > 0) f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}
}  // namespace font_util
