/*
 * Keeps JSON records as files beside the database and writes them into it later. keep stamps a
 * record with the process id and start mark, and entries reads the folder back and uses both to
 * tell whether the writer still runs. writeLeftRecords goes through those entries, skips the live
 * ones, hands the rest to the writer for their kind and drops each file after its write has
 * returned. An empty folder path stands for failure throughout.
 */
#include "db/pending_records.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "db/database_provider.h"
#include "db/db_job_group_info.h"
#include "db/history.h"
#include "db/job.h"
#include "platform/private_files.h"
#include "platform/process_info.h"
#include "util/dprint.h"

namespace pending_records {
namespace {

QString pathOf(const QString& key) {
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + key + QStringLiteral(".json");
}

bool validKey(const QString& key) {
    // The set holds no slash or dot, so the key stays one plain file name. A job group key is 10 +
    // 32 = 42 characters long; a run end key adds 8 to its run id, which leaves the id up to 112.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,120}$"));
    return allowed.match(key).hasMatch();
}

bool writerAlive(const Json& doc) {
    const qint64 pid = doc.value("pid", qint64(0));
    if (pid <= 0) return false;
    if (pid == QCoreApplication::applicationPid()) return true;
    if (!process_info::isAlive(pid)) return false;
    // Process ids are reused, so a running process with the same id counts as the writer when its
    // start mark matches too. If either mark is empty the writer is taken to be alive, and the
    // record is left alone rather than written a second time.
    const QString mark = fromStd(doc.value("mark", std::string()));
    const QString now = process_info::startMark(pid);
    return mark.isEmpty() || now.isEmpty() || mark == now;
}

}  // namespace

QString folder() {
    QString base;
    try {
        base = database_provider::getDatabasePath();
    } catch (const std::exception&) {
        return {};
    }
    if (base.isEmpty()) return {};
    const QString dir = base + QStringLiteral("/pending-records");
    if (!private_files::makeFolder(dir)) return {};
    return dir;
}

bool keep(const QString& key, Json doc) {
    if (!validKey(key)) return false;
    const QString path = pathOf(key);
    if (path.isEmpty()) return false;
    const qint64 self = QCoreApplication::applicationPid();
    doc["pid"] = self;
    doc["mark"] = toStd(process_info::startMark(self));
    const QByteArray bytes = QByteArray::fromStdString(doc.dump());
    const auto readsBack = [](const QByteArray& back) {
        try {
            return parseJson(back).is_object();
        } catch (const Json::exception&) {
            return false;
        }
    };
    return private_files::writeDurably(path, bytes, readsBack);
}

void drop(const QString& key) {
    if (!validKey(key)) return;
    const QString path = pathOf(key);
    if (!path.isEmpty()) QFile::remove(path);
}

bool isKept(const QString& key) {
    const QString path = validKey(key) ? pathOf(key) : QString();
    return !path.isEmpty() && QFileInfo::exists(path);
}

QList<Entry> entries() {
    QList<Entry> out;
    const QString dir = folder();
    if (dir.isEmpty()) return out;
    // QDir::Time puts the newest first, hence Reversed. Keeping a record again under its key moves
    // it to the end.
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : files) {
        QFile f(file.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        Entry e;
        e.key = file.completeBaseName();
        try {
            e.doc = parseJson(f.readAll());
        } catch (const Json::exception&) {
            continue;
        }
        if (!e.doc.is_object()) continue;
        e.writerAlive = writerAlive(e.doc);
        out << e;
    }
    return out;
}

QString runEndKey(const QString& runId) { return QStringLiteral("run-end-") + runId; }

QString jobGroupKey(const QString& sessionId, const QString& jobGroupIdString) {
    // The newline keeps pairs apart that would otherwise join to the same text, such as "a" with
    // "bc" and "ab" with "c". Hashing then turns arbitrary ids into characters that validKey
    // accepts.
    const QByteArray name = (sessionId + QLatin1Char('\n') + jobGroupIdString).toUtf8();
    return QStringLiteral("job-group-") +
           QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(32));
}

bool runEndKeptForRow(qint64 historyId) {
    // A record without a history id reads as -1 below, so such ids must not be looked up.
    if (historyId <= 0) return false;
    for (const Entry& e : entries())
        if (e.doc.value("kind", std::string()) == "run-end" && e.doc.value("historyId", qint64(-1)) == historyId)
            return true;
    return false;
}

namespace {

// The end of a run as it was kept: its row completed (or written whole when its start never was), unless it
// was recorded as interrupted meanwhile, and its job's last execution stamped.
QCoro::Task<void> writeRunEnd(const Json& doc) {
    const qint64 historyId = doc.value("historyId", qint64(-1));
    History end = fromSetFieldsJson<History>(doc.value("end", Json::object()));
    if (historyId > 0) {
        const std::optional<History> row = co_await History::getHistory(historyId);
        // A row that is gone is not created again, and one marked interrupted keeps that status;
        // in both cases the job's last execution is still stamped below.
        if (row && row->status.valueOr(QString()) != QLatin1String("interrupted")) {
            end.id.set(historyId);
            co_await History::update(std::move(end));
        }
    } else {
        // The start that was never written, with every field of the end over it.
        Json merged = doc.value("start", Json::object());
        const Json endFields = doc.value("end", Json::object());
        // With start {a: 1, b: 2} and end {b: 3} the merged row is {a: 1, b: 3}.
        for (const auto& [k, v] : endFields.items()) merged[k] = v;
        History whole = fromSetFieldsJson<History>(merged);
        whole.id.unset();
        // A negative id is turned into an exception because writeLeftRecords would otherwise drop
        // the record as written.
        if (co_await History::insertOrThrow(std::move(whole)) < 0) throw std::runtime_error("the row was not written");
    }
    const qint64 jobId = doc.value("jobId", qint64(0));
    const QString stamp = fromStd(doc.value("lastExecution", std::string()));
    if (jobId > 0 && !stamp.isEmpty()) {
        const Job loaded = co_await Job::get(jobId);
        // Job::get gives a job without an id when the row is gone. The update uses a fresh Job
        // with two fields set, so the other columns stay as they are.
        if (loaded.id.value()) {
            Job job;
            job.id.set(jobId);
            job.lastExecution.set(stamp);
            co_await Job::update(std::move(job));
        }
    }
}

QCoro::Task<void> writeJobGroup(const Json& doc) {
    DbJobGroupInfo group = fromSetFieldsJson<DbJobGroupInfo>(doc.value("group", Json::object()));
    // The kept ids are discarded, here and for the items, so that they cannot clash with rows
    // added since.
    group.id.unset();
    QList<DbTransferredItem> items;
    for (const Json& item : doc.value("items", Json::array())) {
        DbTransferredItem t = fromSetFieldsJson<DbTransferredItem>(item);
        t.id.unset();
        items << t;
    }
    co_await DbJobGroupInfo::storeWithItems(std::move(group), std::move(items));
}

}  // namespace

QCoro::Task<int> writeLeftRecords() {
    int written = 0;
    for (const Entry& e : entries()) {
        if (e.writerAlive) continue;
        const std::string kind = e.doc.value("kind", std::string());
        try {
            if (kind == "run-end") co_await writeRunEnd(e.doc);
            else if (kind == "job-group") co_await writeJobGroup(e.doc);
            else continue;
            // Reached when the write did not throw; otherwise the file stays and the loop goes on
            // with the next record.
            drop(e.key);
            ++written;
        } catch (const std::exception& ex) {
            dprint::appLogWarning(QStringLiteral("A kept record (%1) is not written yet: %2").arg(e.key, QString::fromUtf8(ex.what())));
        }
    }
    co_return written;
}

}  // namespace pending_records
