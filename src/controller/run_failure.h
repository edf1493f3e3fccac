#pragma once
// Why a run of a job ended without success, as the user reads it: a sentence in the user's language that
// names the folder or file concerned and what to do, around the engine's own words. The jobs area, the
// completion notification, the job-group details, the history and the job manager all read it from here.

#include <QString>

class AppLocalizations;
class JobGroupInfo;

namespace run_failure {

// The engine's text says that a bidirectional sync has no listings of an earlier run to start from (its
// first run, or one after a critical error): only a run with --resync goes on from there.
bool needsResync(const QString& engineText);

// The engine's error text of a run from `src` to `dst` (engine paths), explained. An empty text, and the
// engine's text of a stopped job, are returned unchanged.
QString explain(const QString& engineText, const QString& src, const QString& dst, bool bidirectional,
                const AppLocalizations& l);

// The reason of a group that ended without success: its job's failure explained, else the files that carry
// an error. Empty for a group without a failure or failed files, and for one that was stopped. A group of a run that never
// started (a negative job number) already holds its reason in the user's words.
QString explainGroup(const JobGroupInfo& group, const AppLocalizations& l);

// The group text of a run that never reached the engine ("job/-1", "job/-2", ...): unique in this process,
// never a number the engine gives.
QString nextRefusedGroupName();
// Whether the group text names such a run.
bool isRefusedGroupName(const QString& jobGroupIdString);

}  // namespace run_failure
