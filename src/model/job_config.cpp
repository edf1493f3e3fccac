/*
 * Writes a sync job's options as one JSON text and reads them back through typed readers that work
 * on any decoded document. parseDocument comes first and guarantees an object. Each reader then
 * looks up one key, treats null like a missing key and throws std::runtime_error naming the key
 * when the type is wrong. JobConfig::fromJson passes its defaults to these readers and toJson
 * writes the same keys, so a new option needs a line in both.
 */
#include "model/job_config.h"

#include <stdexcept>
#include <string>

namespace job_config {
namespace {
// Does not return, so a reader can use the value right after its type check.
[[noreturn]] void badValue(const char* key, const char* expected) {
    throw std::runtime_error(std::string("The job configuration's \"") + key + "\" is not " + expected);
}
// Once this returns false, at() is certain to find the key, and the readers have only the type
// left to test.
bool absent(const Json& doc, const char* key) {
    auto it = doc.find(key);
    return it == doc.end() || it->is_null();
}
}  // namespace

Json parseDocument(const QString& text) {
    Json doc;
    // Turns the JSON library's own exceptions into std::runtime_error, so callers catch one type
    // for unreadable text and for wrong values.
    try {
        doc = parseJson(text);
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("The job configuration cannot be read: ") + e.what());
    }
    if (!doc.is_object()) throw std::runtime_error("The job configuration is not a JSON object");
    return doc;
}

bool readBool(const Json& doc, const char* key, std::optional<bool> fallback) {
    if (absent(doc, key)) {
        // Without a fallback a null value ends here too, not only a missing key.
        if (!fallback) throw std::runtime_error(std::string("The job configuration has no \"") + key + "\"");
        return *fallback;
    }
    const Json& v = doc.at(key);
    if (!v.is_boolean()) badValue(key, "a boolean");
    return v.get<bool>();
}

int readInt(const Json& doc, const char* key, int fallback) {
    if (absent(doc, key)) return fallback;
    const Json& v = doc.at(key);
    // A number written as 4.0 is a floating-point value and is refused, as is the text "4".
    if (!v.is_number_integer()) badValue(key, "an integer");
    return v.get<int>();
}

std::optional<QString> readOptionalText(const Json& doc, const char* key) {
    // No value means missing or null; a stored "" comes back as a present, empty text.
    if (absent(doc, key)) return std::nullopt;
    const Json& v = doc.at(key);
    if (!v.is_string()) badValue(key, "a text");
    return fromStd(v.get<std::string>());
}

QStringList readTextList(const Json& doc, const char* key) {
    if (absent(doc, key)) return {};
    const Json& v = doc.at(key);
    if (!v.is_array()) badValue(key, "a list of texts");
    QStringList out;
    for (const Json& item : v) {
        // One wrong item rejects the whole list, so no rule is dropped silently.
        if (!item.is_string()) badValue(key, "a list of texts");
        out << fromStd(item.get<std::string>());
    }
    return out;
}

QString compactScheduleField(const QString& text) {
    QString out = text;
    // Only the space character goes, inside the text as well as at its ends: "0, 15, 30" becomes
    // "0,15,30".
    out.remove(QLatin1Char(' '));
    return out;
}
}  // namespace job_config

QString JobConfig::toJson() const {
    using job_config::compactScheduleField;
    // A remote without a value is stored as null, which fromJson reads back as a present, empty
    // text, so the difference does not survive a round trip.
    const auto textOrNull = [](const std::optional<QString>& s) {
        return s ? Json(toStd(*s)) : Json(nullptr);
    };
    const auto list = [](const QStringList& l) {
        Json a = Json::array();
        for (const QString& s : l) a.push_back(toStd(s));
        return a;
    };
    Json d = Json::object();
    d["source"] = textOrNull(source);
    d["sourcePath"] = toStd(sourcePath);
    d["target"] = textOrNull(target);
    d["targetPath"] = toStd(targetPath);
    d["syncDirection"] = syncDirection;
    d["createEmptyDir"] = createEmptyDir;
    d["transfers"] = transfers;
    d["multiThreadStreams"] = multiThreadStreams;
    d["numEqualityCheckers"] = numEqualityCheckers;
    d["resyncEnabled"] = resyncEnabled;
    d["checkSumEnabled"] = checkSumEnabled;
    d["forceSync"] = forceSync;
    d["retries"] = retries;
    d["maxSize"] = toStd(maxSize);
    d["maxSizeEnabled"] = maxSizeEnabled;
    d["maxAge"] = toStd(maxAge);
    d["maxAgeEnabled"] = maxAgeEnabled;
    d["maxDepth"] = toStd(maxDepth);
    d["maxDepthEnabled"] = maxDepthEnabled;
    d["excludeRules"] = list(excludeRules);
    d["excludeRulesEnabled"] = list(excludeRulesEnabled);
    d["enableScheduling"] = enableScheduling;
    // The members keep their blanks and only the document loses them, so a record read back can
    // differ from the one written.
    d["minutes"] = toStd(compactScheduleField(minutes));
    d["hours"] = toStd(compactScheduleField(hours));
    d["daysOfWeek"] = toStd(compactScheduleField(daysOfWeek));
    d["daysOfMonth"] = toStd(compactScheduleField(daysOfMonth));
    d["months"] = toStd(compactScheduleField(months));
    return dumpJson(d);
}

JobConfig JobConfig::fromJson(const QString& text) {
    using namespace job_config;
    const Json doc = parseDocument(text);
    JobConfig c;
    const auto text_ = [&](const char* key) { return readOptionalText(doc, key).value_or(QString()); };
    c.source = text_("source");
    c.sourcePath = text_("sourcePath");
    c.target = text_("target");
    c.targetPath = text_("targetPath");
    // The fallbacks from here on repeat the member initialisers of JobConfig and have to change
    // together with them, or a missing key would no longer give the record's default.
    c.syncDirection = readInt(doc, "syncDirection", 0);
    c.createEmptyDir = readBool(doc, "createEmptyDir", true);
    c.transfers = readInt(doc, "transfers", 4);
    c.multiThreadStreams = readInt(doc, "multiThreadStreams", 4);
    c.numEqualityCheckers = readInt(doc, "numEqualityCheckers", 8);
    c.resyncEnabled = readBool(doc, "resyncEnabled", false);
    c.checkSumEnabled = readBool(doc, "checkSumEnabled", false);
    c.forceSync = readBool(doc, "forceSync", false);
    c.retries = readInt(doc, "retries", 3);
    c.maxSize = text_("maxSize");
    c.maxSizeEnabled = readBool(doc, "maxSizeEnabled", false);
    c.maxAge = text_("maxAge");
    c.maxAgeEnabled = readBool(doc, "maxAgeEnabled", false);
    c.maxDepth = text_("maxDepth");
    c.maxDepthEnabled = readBool(doc, "maxDepthEnabled", false);
    c.excludeRules = readTextList(doc, "excludeRules");
    c.excludeRulesEnabled = readTextList(doc, "excludeRulesEnabled");
    c.enableScheduling = readBool(doc, "enableScheduling", false);
    c.minutes = text_("minutes");
    c.hours = text_("hours");
    c.daysOfWeek = text_("daysOfWeek");
    c.daysOfMonth = text_("daysOfMonth");
    c.months = text_("months");
    return c;
}
