/*
 * Reads a file extension as a base-37 number, one digit per character, and throws on a character
 * without a digit.
 */
#include "util/extension_codec.h"

namespace ExtensionCodec {

int extToId(const QString& extension) {
    static const QString kAlphabet = QStringLiteral(" 0123456789abcdefghijklmnopqrstuvwxyz");
    const QString padded = extension.toLower().left(4).rightJustified(4, QLatin1Char(' '));
    int id = 0;
    for (const QChar c : padded) {
        const qsizetype digit = kAlphabet.indexOf(c);
        if (digit < 0)
            throw std::invalid_argument(QStringLiteral("Invalid character in extension: %1").arg(c).toStdString());
        // For "7z", padded to "  7z", the digits are 0, 0, 8 and 36, giving 8 * 37 + 36 = 332.
        id = id * 37 + int(digit);
    }
    return id;
}

QString extToIdString(const QString& extension) { return QString::number(extToId(extension)); }

}  // namespace ExtensionCodec
