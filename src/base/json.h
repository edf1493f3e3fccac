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

// Parses UTF-8 JSON text; throws nlohmann::json::parse_error on bad input.
inline Json parseJson(const QByteArray& utf8) { return Json::parse(utf8.constBegin(), utf8.constEnd()); }
inline Json parseJson(const QString& text) { return parseJson(text.toUtf8()); }
