/*
 * Turns job kinds and run statuses into catalogue words by comparing them with fixed names.
 */
#include "view/components/job_type_text.h"

namespace job_type_text {

QString of(const QString& type, const AppLocalizations& l) {
    // The lower-case form serves the comparison alone: "COPY" matches "copy", while an unknown
    // "Check" is returned with its capital.
    const QString kind = type.toLower();
    if (kind == QLatin1String("copy")) return l.copy();
    if (kind == QLatin1String("move")) return l.move();
    if (kind == QLatin1String("download")) return l.download();
    if (kind == QLatin1String("upload")) return l.upload();
    if (kind == QLatin1String("delete")) return l.delete_();
    if (kind == QLatin1String("sync")) return l.sync();
    if (kind == QLatin1String("rename")) return l.rename();
    if (kind == QLatin1String("new folder") || kind == QLatin1String("newfolder")) return l.newFolder();
    return type;
}

// Unlike a kind, a status is matched exactly, so "Completed" finds no word and is returned
// unchanged.
QString status(const QString& status, const AppLocalizations& l) {
    if (status == QLatin1String("completed")) return l.completed();
    if (status == QLatin1String("error")) return l.error();
    if (status == QLatin1String("running")) return l.running();
    if (status == QLatin1String("interrupted")) return l.runStatusInterrupted();
    if (status == QLatin1String("stopped")) return l.runStatusStopped();
    if (status == QLatin1String("unknown")) return l.runStatusUnknown();
    return status;
}

}  // namespace job_type_text
