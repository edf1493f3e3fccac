#pragma once
// Files that an engine job was writing when the engine stopped answering. A job stopped through the engine
// has its part-written file removed by the engine itself; an engine that hangs is ended by a signal instead,
// and then leaves that file under its real name, cut short. Such files are kept here from the moment the
// stop goes unanswered and are removed once the engine process has ended, as the engine's own stop would
// have removed them. Only files on this machine's disk are known: the destinations of jobs on the local
// engine that name a local folder or file.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/json.h"

class JobGroupInfo;

namespace cut_files {

// A file that may be cut short: its path, the size the whole file has, and since when the job wrote.
struct Candidate {
    QString path;
    qint64 size = 0;
    QDateTime since;

    Json toJson() const;
    // None for a document that is not such a record.
    static std::optional<Candidate> fromJson(const Json& json);
    bool operator==(const Candidate&) const = default;
};

// Notes where the engine job `jobNumber` (started by `endpoint` with `body`) writes on this machine's disk,
// when it does: a folder (a sync, copy or move of folders, whose files in flight are named from it) or one file
// (a single file's copy or move). `localEngine`: the engine runs on this machine.
void noteDestination(qint64 jobNumber, const QString& endpoint, const Json& body, bool localEngine);

// The files that the job was writing by its group's files in flight; none when its destination is not on
// this machine's disk.
QList<Candidate> candidatesOf(qint64 jobNumber, const JobGroupInfo& group);

// Keeps files for the removal after the engine's end.
void keep(const QList<Candidate>& candidates);
QList<Candidate> kept();

// The engine has ended: removes every kept file that is still shorter than its whole size and was written
// since its job began (a file the engine finished, or one that another program wrote over since, stays),
// and forgets them all. The paths removed.
QStringList removeKept();

// As a further window passes them to the main instance.
Json toJson(const QList<Candidate>& candidates);
QList<Candidate> fromJson(const Json& json);

void resetForTests();

}  // namespace cut_files
