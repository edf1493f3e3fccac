/*
 * Rewrites the direction-steering characters of a name as readable marks, and hands back the name
 * itself when a first scan finds none.
 */
#include "util/visible_name.h"

namespace visible_name {

bool isDirectionControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString of(const QString& name) {
    qsizetype first = 0;
    while (first < name.size() && !isDirectionControl(name[first])) ++first;
    if (first == name.size()) return name;
    QString shown = name.left(first);
    for (qsizetype i = first; i < name.size(); ++i) {
        const QChar c = name[i];
        // The code is padded to four digits and raised to capitals, so 0x61C becomes "<U+061C>".
        if (isDirectionControl(c))
            shown += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

}  // namespace visible_name
