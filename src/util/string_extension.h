#pragma once
#include <QString>

namespace StringExtension {
// The first character in upper case, the rest unchanged; an empty text stays empty.
inline QString capitalizeFirst(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}
}  // namespace StringExtension
