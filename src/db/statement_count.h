#pragma once
// How many SQL statements this process has run on its databases (every execute, select, insert, query,
// update, delete and run of a prepared statement): a measure of the work a database call does that does not
// depend on how fast the machine is.

#include <QtGlobal>

namespace db_stats {
quint64 statementsRun();
}  // namespace db_stats
