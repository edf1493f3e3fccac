#pragma once
// JSON everywhere is nlohmann::ordered_json: keys keep the order in which they were written, and 10 is told
// from 10.0. QString crosses over at the edge of a record with these helpers.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// A JSON text as QString (UTF-8, compact).
inline QString dumpJson(const Json& j, int indent = -1) {
    return QString::fromStdString(j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The deepest nesting of arrays and objects that a JSON text read by this program may have. Nothing it reads
// comes near it; a text nested thousands of levels deep would exhaust the stack of the code that handles it.
inline constexpr int kMaxJsonDepth = 256;

// Throws nlohmann::json::parse_error when arrays and objects in `utf8` nest deeper than `limit` (brackets
// inside strings do not count). Reads the text once, without parsing it.
void checkJsonDepth(const QByteArray& utf8, int limit = kMaxJsonDepth);

// Parses UTF-8 JSON text; throws nlohmann::json::parse_error on bad input, also when it nests deeper than
// kMaxJsonDepth.
inline Json parseJson(const QByteArray& utf8) {
    checkJsonDepth(utf8);
    return Json::parse(utf8.constBegin(), utf8.constEnd());
}
inline Json parseJson(const QString& text) { return parseJson(text.toUtf8()); }
