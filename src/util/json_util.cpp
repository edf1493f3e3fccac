#include "util/json_util.h"

namespace json_util {

QStringList extractJsonStrings(const QString& text) {
    QStringList out;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (depth == 1 && start >= 0) out << text.mid(start, i - start + 1);
            --depth;
        }
    }
    return out;
}

}  // namespace json_util
