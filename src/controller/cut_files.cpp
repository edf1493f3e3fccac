/*
 * Remembers where started jobs write on the local disk, so that files cut short by the end of the
 * engine can be deleted. noteDestination records the target of a job, candidatesOf combines it
 * with the files still in transfer, keep collects the results, and removeKept checks each against
 * the disk before deleting it. The candidates have to be kept before removeKept runs, since it
 * works from that list alone. All of this shares one process-wide Notes object without a lock, so
 * the calls belong on one thread.
 */
#include "controller/cut_files.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QFile>
#include <deque>
#include <utility>

#include "model/job_group_info.h"
#include "util/dprint.h"

namespace cut_files {
namespace {
// Where a job writes: a folder whose files in flight are named from it, or the one file it writes.
struct Destination {
    QString path;
    bool singleFile = false;
};

// The destinations of the jobs started last; older ones are forgotten (their jobs have long ended).
constexpr qsizetype kRemembered = 2000;
// byJob and order hold the same job numbers, order with the oldest first, so that the oldest can
// be dropped. kept is independent of both: a candidate carries its own path and outlives the note
// of its job.
struct Notes {
    QHash<qint64, Destination> byJob;
    std::deque<qint64> order;
    QList<Candidate> kept;
};
Notes& notes() {
    static Notes n;
    return n;
}

// A path on this machine's disk, as the engine takes a local fs: absolute ("/..." or a drive "X:/", "X:\").
bool isLocalPath(const QString& fs) {
    // Accepts "C:/data" and "C:\data", but not "C:data", which has no slash, nor "gdrive:/data",
    // which has more than one letter before the colon.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    return fs.startsWith(QLatin1Char('/')) || drive.match(fs).hasMatch();
}

// A missing key or a value that is not a string gives an empty text, which isLocalPath then
// refuses.
QString text(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// "/data" and "a.txt" give "/data/a.txt", while "C:/" and "a.txt" give "C:/a.txt" without a
// doubled slash.
QString joined(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}
}  // namespace

Json Candidate::toJson() const {
    return Json{{"path", toStd(path)}, {"size", size}, {"since", toStd(since.toString(Qt::ISODateWithMs))}};
}

std::optional<Candidate> Candidate::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto path = json.find("path");
    const auto size = json.find("size");
    const auto since = json.find("since");
    // Everything is required: without the size or the start time, removeKept could not tell a
    // partial file from a finished one.
    if (path == json.end() || !path->is_string() || size == json.end() || !size->is_number_integer() ||
        since == json.end() || !since->is_string())
        return std::nullopt;
    Candidate c;
    c.path = fromStd(path->get<std::string>());
    c.size = size->get<qint64>();
    c.since = QDateTime::fromString(fromStd(since->get<std::string>()), Qt::ISODateWithMs);
    if (c.path.isEmpty() || !c.since.isValid()) return std::nullopt;
    return c;
}

void noteDestination(qint64 jobNumber, const QString& endpoint, const Json& body, bool localEngine) {
    // The paths of an engine elsewhere would name files on that machine, not on this one.
    if (!localEngine || jobNumber <= 0 || !body.is_object()) return;
    Destination destination;
    const QString dstFs = text(body, "dstFs");
    if (endpoint == QLatin1String("operations/copyfile") || endpoint == QLatin1String("operations/movefile")) {
        const QString dstRemote = text(body, "dstRemote");
        if (!isLocalPath(dstFs) || dstRemote.isEmpty()) return;
        destination = {joined(dstFs, dstRemote), true};
    } else if (endpoint == QLatin1String("sync/copy") || endpoint == QLatin1String("sync/move") ||
               endpoint == QLatin1String("sync/sync")) {
        if (!isLocalPath(dstFs)) return;
        destination = {dstFs, false};
    } else {
        return;
    }
    Notes& n = notes();
    // A number noted again keeps its place in the queue. Queued twice, its first turn at the front
    // would drop the newer note as well.
    if (!n.byJob.contains(jobNumber)) n.order.push_back(jobNumber);
    n.byJob.insert(jobNumber, destination);
    // Noting job number 2001 in a row drops the first one; candidatesOf then finds nothing for
    // that job.
    while (qsizetype(n.order.size()) > kRemembered) {
        n.byJob.remove(n.order.front());
        n.order.pop_front();
    }
}

QList<Candidate> candidatesOf(qint64 jobNumber, const JobGroupInfo& group) {
    QList<Candidate> candidates;
    const auto it = notes().byJob.constFind(jobNumber);
    if (it == notes().byJob.cend()) return candidates;
    // Without a start time the present moment is used, so only files written from about now on can
    // be removed.
    const QDateTime since = group.startTime.isValid() ? group.startTime : QDateTime::currentDateTime();
    for (const TransferredItem& file : group.transferring) {
        // Without a known positive size there is nothing to measure the file on disk against.
        if (!file.name || file.name->isEmpty() || !file.size || *file.size <= 0) continue;
        Candidate c;
        // For a single file the noted path is used and not the transfer's name, as the job may
        // write under another name.
        c.path = it->singleFile ? it->path : joined(it->path, *file.name);
        c.size = *file.size;
        c.since = since;
        candidates << c;
        if (it->singleFile) break;
    }
    return candidates;
}

void keep(const QList<Candidate>& candidates) {
    for (const Candidate& c : candidates)
        if (!notes().kept.contains(c)) notes().kept << c;
}

QList<Candidate> kept() { return notes().kept; }

QStringList removeKept() {
    QStringList removed;
    // The list is emptied first, so each candidate is tried once and a failed removal is not
    // repeated by the next call.
    const QList<Candidate> candidates = std::exchange(notes().kept, {});
    for (const Candidate& c : candidates) {
        const QFileInfo file(c.path);
        // QFileInfo follows links when it answers exists and isFile, so a link needs its own test
        // to be left alone.
        if (!file.exists() || !file.isFile() || file.isSymLink()) continue;
        // Written by the job: changed since it began (a second of slack for the file system's clock), and
        // not yet whole. A file of its whole size may be complete and stays.
        if (file.size() >= c.size || file.lastModified() < c.since.addSecs(-1)) {
            // For a size of 1000, a file of 1000 bytes ends up here, and so does one of 400 bytes
            // last changed five seconds before the job began. One of 400 bytes changed since then
            // is removed.
            dprint::appLogInfo(QStringLiteral("The file the engine was writing is left as it is: ") + c.path);
            continue;
        }
        if (QFile::remove(c.path)) {
            removed << c.path;
            dprint::appLogInfo(QStringLiteral("Removed %1: the engine was ended while it wrote it (%2 of %3 bytes)")
                                   .arg(c.path)
                                   .arg(file.size())
                                   .arg(c.size));
        } else {
            dprint::appLogError(QStringLiteral("The file the engine was writing could not be removed, it may be cut "
                                               "short: ") +
                                c.path);
        }
    }
    return removed;
}

Json toJson(const QList<Candidate>& candidates) {
    Json list = Json::array();
    for (const Candidate& c : candidates) list.push_back(c.toJson());
    return list;
}

QList<Candidate> fromJson(const Json& json) {
    QList<Candidate> candidates;
    if (!json.is_array()) return candidates;
    // An item that does not decode is dropped by itself; the others are still taken.
    for (const Json& item : json)
        if (const std::optional<Candidate> c = Candidate::fromJson(item)) candidates << *c;
    return candidates;
}

void resetForTests() { notes() = Notes{}; }

}  // namespace cut_files
