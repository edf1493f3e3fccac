#pragma once
// Records that the database has not taken yet (it is held by another process, the disk is full), kept
// durably beside the database until it does: one small file per record in the folder "pending-records" next
// to the database file, written to a private file, synced to the disk and renamed into place. A record is
// kept before it is first written and let go once the database has taken it, so that neither a quit nor a
// killed process loses it; the next start of the main instance writes what ended processes left there.
//
// Two kinds: the end of a run ("run-end": the history row's outcome, or the whole row when its start was
// never written, and the job's last execution) and a finished job group with its transferred files
// ("job-group").

#include <QCoroTask>
#include <QList>
#include <QString>
#include <tuple>
#include <type_traits>

#include "base/json.h"
#include "db/db_record.h"

namespace pending_records {

// The folder of the kept records, beside the database file; empty when there is none.
QString folder();

// Keeps `doc` under `key` (a file name without its extension: letters, digits, "-" and "_"), replacing what
// the key held; the writing process is recorded with it. False when it could not be written to the disk.
bool keep(const QString& key, Json doc);
// Lets go of the record under `key`, if any.
void drop(const QString& key);
// Whether a record is kept under `key`.
bool isKept(const QString& key);

struct Entry {
    QString key;
    Json doc;
    bool writerAlive = false;  // the process that kept it still runs
};
// Every kept record, the oldest first.
QList<Entry> entries();

// The key of a run's end record and of a job group's record.
QString runEndKey(const QString& runId);
QString jobGroupKey(const QString& sessionId, const QString& jobGroupIdString);

// The run-end records kept for these history rows (by any process): their rows are not to be settled from
// elsewhere.
bool runEndKeptForRow(qint64 historyId);

// Writes the records that processes which have ended left behind, and lets go of each that the database
// takes; the number written. Never throws: a record the database refuses stays for the next start.
QCoro::Task<int> writeLeftRecords();

// The set fields of a record as JSON ({column: value}), and a record from such JSON.
template <class R>
Json setFieldsJson(const R& record) {
    Json out = Json::object();
    std::apply([&out](const auto&... f) { ((f.isSet() ? void(out[toStd(f.column())] = f.toJson()) : void()), ...); },
               R::fields(record));
    return out;
}
template <class R>
R fromSetFieldsJson(const Json& json) {
    R record;
    const auto read = [&json](auto& field) {
        using T = std::decay_t<decltype(*field.value())>;
        const std::string column = toStd(field.column());
        if (!json.is_object() || !json.contains(column)) return;
        const Json& v = json.at(column);
        if (v.is_null()) {
            field.setNull();
            return;
        }
        try {
            if constexpr (std::is_same_v<T, QString>) field.set(fromStd(v.get<std::string>()));
            else field.set(v.get<T>());
        } catch (const Json::exception&) {
        }
    };
    std::apply([&read](auto&... f) { (read(f), ...); }, R::fields(record));
    return record;
}

}  // namespace pending_records
