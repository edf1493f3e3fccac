#pragma once
// Cuts the top-level JSON objects out of a log text.

#include <QList>
#include <QString>
#include <QStringList>

namespace json_util {

// One piece of a log text: a top-level "{...}" object, or the text between two objects.
struct LogPiece {
    QString text;
    bool isObject = false;
};

// The log cut into its pieces, in text order. An object runs from a "{" at depth 0 to the "}" that closes it;
// braces inside JSON strings (escapes included) do not count, so a file named "we{ird.txt" in a message
// does not shift the cut. An object still open at the end comes back as text.
QList<LogPiece> splitJsonLog(const QString& text);

// The texts of the top-level objects of splitJsonLog, in order.
QStringList extractJsonStrings(const QString& text);

}  // namespace json_util
