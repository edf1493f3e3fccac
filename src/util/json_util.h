#pragma once
// Cuts the top-level JSON objects out of a log text.

#include <QString>
#include <QStringList>

namespace json_util {
// The texts of the top-level "{...}" objects in order, found by counting braces (braces inside JSON strings
// count too). An object not closed by the end is not returned; a stray "}" pushes the depth below zero.
QStringList extractJsonStrings(const QString& text);
}  // namespace json_util
