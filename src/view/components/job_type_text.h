#pragma once
// The kind of a job ("Copy", "Sync", "New Folder", as the job runtime names it, in any case) as the user reads
// it: the catalogue's word for it in the language in effect; a kind without a word of its own stays as named.

#include <QString>

#include "l10n/app_localizations.h"

namespace job_type_text {
QString of(const QString& type, const AppLocalizations& l);
// A run's stored status ("completed", "error", ...) in the language in effect; one without a word stays as stored.
QString status(const QString& status, const AppLocalizations& l);
}  // namespace job_type_text
