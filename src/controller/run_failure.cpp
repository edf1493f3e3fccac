#include "controller/run_failure.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "l10n/app_localizations.h"
#include "model/job_group_info.h"

namespace run_failure {
namespace {
// An engine path of the local disk: "/home/x", "C:\x", "\\server\share" (a remote's path is "name:path").
bool isLocal(const QString& fs) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return fs.startsWith(QLatin1Char('/')) || fs.startsWith(QLatin1String("\\\\")) || drive.match(fs).hasMatch();
}

// Whether the folder is known to be missing: only a local folder can be looked at without the engine.
bool missingLocally(const QString& fs) {
    return isLocal(fs) && !QFileInfo(fs).isDir();
}

// A reason that this program gave itself (the engine stopped, did not answer, ...): it is read as it is.
bool isOwnReason(const QString& text, const AppLocalizations& l) {
    if (text == l.jobEngineStopped() || text == l.jobStopNotAnswered() || text == l.jobRunInterrupted() ||
        text == l.jobCancelledReason())
        return true;
    // "The engine did not answer for N minutes ...": the part before the number.
    const QString one = l.jobEngineNoAnswer(1), two = l.jobEngineNoAnswer(2);
    int common = 0;
    while (common < one.size() && common < two.size() && one[common] == two[common]) ++common;
    return common >= 8 && text.startsWith(one.left(common));
}

QString oneLine(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join(QStringLiteral(" "));
}
}  // namespace

bool needsResync(const QString& engineText) {
    return engineText.contains(QLatin1String("Must run --resync")) ||
           engineText.contains(QLatin1String("cannot find prior Path1 or Path2 listings"));
}

QString explain(const QString& engineText, const QString& src, const QString& dst, bool bidirectional,
                const AppLocalizations& l) {
    const QString engine = oneLine(engineText);
    if (engine.isEmpty() || JobGroupInfo::isCancelText(engine) || isOwnReason(engineText, l)) return engineText;
    if (needsResync(engine)) return l.runReasonNeedsResync(engine);
    if (engine.contains(QLatin1String("directory not found"), Qt::CaseInsensitive)) {
        // A one-way sync makes its destination; a missing source is what it cannot get past. Both sides of
        // a bidirectional sync must be there.
        if (!bidirectional) {
            if (!isLocal(src) || missingLocally(src)) return l.runReasonFolderNotFound(src, engine);
        } else if (missingLocally(src) && !missingLocally(dst)) {
            return l.runReasonFolderNotFound(src, engine);
        } else if (missingLocally(dst) && !missingLocally(src)) {
            return l.runReasonFolderNotFound(dst, engine);
        } else {
            return l.runReasonEitherFolderNotFound(src, dst, engine);
        }
    }
    return l.runReasonOther(engine);
}

QString explainGroup(const JobGroupInfo& g, const AppLocalizations& l) {
    if (g.failure && !g.failure->isEmpty()) {
        if (JobGroupInfo::isCancelText(*g.failure)) return {};
        // A run that never started, and one whose end the engine forgot, hold our own words already.
        if (isRefusedGroupName(g.jobGroupIdString) || g.outcomeLost) return *g.failure;
        // The group keeps no record of the job's kind; a run whose two sides both must exist says so in
        // the engine's words ("Path1", "Path2", "bisync").
        const bool bidirectional = g.failure->contains(QLatin1String("bisync"), Qt::CaseInsensitive) ||
                                   g.failure->contains(QLatin1String("Path1"));
        return explain(*g.failure, g.srcRemote, g.dstRemote, bidirectional, l);
    }
    // Files that failed, in the engine's order.
    int count = 0;
    QString firstName, firstError;
    for (const TransferredItem& t : g.transferred) {
        const QString error = t.error.value_or(QString());
        if (error.isEmpty() || JobGroupInfo::isCancelText(error)) continue;
        if (++count == 1) {
            firstName = t.name.value_or(QString());
            firstError = error;
        }
    }
    if (count > 0) return l.runReasonFilesFailed(count, firstName, oneLine(firstError));
    if (g.errors > 0) return l.runReasonOther(QString());
    return {};
}

QString nextRefusedGroupName() {
    static qint64 next = 0;
    return QStringLiteral("job/%1").arg(--next);
}

bool isRefusedGroupName(const QString& jobGroupIdString) {
    return jobGroupIdString.startsWith(QLatin1String("job/-"));
}

}  // namespace run_failure
