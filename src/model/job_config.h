#pragma once
// The job configuration document: the JSON text in a saved job's "configJson" column that carries every
// option of a sync job. The wizard writes it and reads it back; the runner, the scheduler, the dry run and
// the job manager read their keys from it with the same typed readers.

#include <QString>
#include <QStringList>
#include <optional>

#include "base/json.h"

struct JobConfig {
    // Remotes without a trailing ":", a local disk as its root ("/" or "C:/"); none when never chosen.
    std::optional<QString> source;
    QString sourcePath;
    std::optional<QString> target;
    QString targetPath;
    int syncDirection = 0;  // 0 one-way, 1 bidirectional
    bool createEmptyDir = true;
    int transfers = 4;
    int multiThreadStreams = 4;
    int numEqualityCheckers = 8;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    int retries = 3;
    QString maxSize;  // megabytes, as typed
    bool maxSizeEnabled = false;
    QString maxAge;  // engine duration, as typed
    bool maxAgeEnabled = false;
    QString maxDepth;  // whole number, as typed
    bool maxDepthEnabled = false;
    QStringList excludeRules;         // the user's own patterns, checked or not
    QStringList excludeRulesEnabled;  // every pattern in force
    bool enableScheduling = false;
    QString minutes, hours, daysOfWeek, daysOfMonth, months;

    // The document: compact, the 27 keys in their fixed order, every blank removed from the schedule fields.
    QString toJson() const;
    // Reads a document; a missing or null key keeps the default of this record (source and target read as
    // empty texts). Throws std::runtime_error for a text that is not a JSON object or a value of the wrong
    // type.
    static JobConfig fromJson(const QString& text);

    // The job type of the rows: 7 one-way, 8 bidirectional.
    qint64 jobType() const { return syncDirection == 0 ? 7 : 8; }
};

// Typed readers of one key of a decoded document; a value of the wrong type throws std::runtime_error that
// names the key. A missing key (and, where noted, null) gives the fallback.
namespace job_config {
// Parses the document's text; throws std::runtime_error when it is not a JSON object.
Json parseDocument(const QString& text);
// No fallback: a missing key throws.
bool readBool(const Json& doc, const char* key, std::optional<bool> fallback);
int readInt(const Json& doc, const char* key, int fallback);
// Missing or null: none.
std::optional<QString> readOptionalText(const Json& doc, const char* key);
// Missing or null: empty.
QStringList readTextList(const Json& doc, const char* key);
// A schedule field as stored: every blank removed.
QString compactScheduleField(const QString& text);
}  // namespace job_config
