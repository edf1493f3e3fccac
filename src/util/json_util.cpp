/*
 * Scans a log text once, character by character, and separates top-level objects from the plain
 * text around them by counting braces. splitJsonLog does the scan, and extractJsonStrings keeps
 * its object pieces. No JSON is parsed, so a balanced "{oops}" also counts as an object.
 */
#include "util/json_util.h"

namespace json_util {

QList<LogPiece> splitJsonLog(const QString& text) {
    QList<LogPiece> out;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = -1;  // start of the open object
    qsizetype plainStart = 0;
    // An empty stretch adds no piece: "{}{}" gives two objects and nothing between them.
    const auto addPlain = [&](qsizetype end) {
        if (end > plainStart) out.append(LogPiece{text.mid(plainStart, end - plainStart), false});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (depth == 0) {
            // Quotes are tracked only inside an object, so an unpaired quote in plain text cannot
            // hide the next "{".
            if (c == QLatin1Char('{')) {
                addPlain(i);
                start = i;
                depth = 1;
                inString = false;
                escaped = false;
            }
            continue;
        }
        if (inString) {
            // The character after a backslash is skipped unseen, so the \" in "a\"b" does not end
            // the string.
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (--depth == 0) {
                out.append(LogPiece{text.mid(start, i - start + 1), true});
                plainStart = i + 1;
                start = -1;
            }
        }
    }
    addPlain(text.size());
    return out;
}

QStringList extractJsonStrings(const QString& text) {
    QStringList out;
    for (const LogPiece& piece : splitJsonLog(text))
        if (piece.isObject) out << piece.text;
    return out;
}

}  // namespace json_util
