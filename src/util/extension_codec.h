#pragma once
// The numeric code of a file extension for the usage statistics: its first four characters, lower-cased and
// padded on the left with blanks, read as a number in base 37 over " 0123456789abcdefghijklmnopqrstuvwxyz".

#include <QString>
#include <stdexcept>

namespace ExtensionCodec {
// 0 to 37^4 - 1. Throws std::invalid_argument("Invalid character in extension: <c>") for a character outside
// the alphabet (a "." among the first four included).
int extToId(const QString& extension);
QString extToIdString(const QString& extension);
}  // namespace ExtensionCodec
