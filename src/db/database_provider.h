#pragma once
// The application's database file "tidewell.db" in the user's documents folder, schema version 11, opened
// once per process on first use and shared by every table record.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

#include "db/database.h"

namespace database_provider {

inline constexpr int kSchemaVersion = 11;
inline const QString kFileName = QStringLiteral("tidewell.db");
// The connection name that the upgrade steps give to the jobs of files from before connections had names.
inline const QString kUpgradeConnectionName = QStringLiteral("Embedded Rclone");

// The CREATE statements of job, history, mounts, JobGroupInfo and TransferredItem, in this order.
extern const QStringList initialScript;

// The shared database: opened on the first call, cached for the process; while nothing is cached (before
// the first open has finished, or after a failed open) every call opens anew. Throws DatabaseException.
QCoro::Task<std::shared_ptr<Database>> database();
// One statement on the shared database over the rows of `table` whose `column` holds `value` (a NULL value
// matches no row): writes `values` into them, or deletes them; the number of rows changed.
QCoro::Task<int> updateWhere(QString table, DbValues values, QString column, QVariant value);
QCoro::Task<int> deleteWhere(QString table, QString column, QVariant value);
// Opens the file in the folder of getDatabasePath(). A file written by a newer release is moved aside
// ("tidewell.db.v<version>.bak.<time stamp>") with a warning, and a new file is made in its place.
QCoro::Task<std::shared_ptr<Database>> initDatabase();
// The folder of the database file (the user's documents folder), made when missing.
QString getDatabasePath();

// The steps of the open, on the worker thread.
void onConfigure(DbExecutor& db);
void onCreate(DbExecutor& db, int version);
// At every open, after creation or upgrade: a table of the schema that is missing is made; a table that lacks
// a column of the schema makes the file unusable (DamagedDatabase), and it is then set aside like a damaged one.
void checkSchema(DbExecutor& db);
void onUpgrade(DbExecutor& db, int oldVersion, int newVersion);
// The statements that upgrade a file from `oldVersion`, in order.
QStringList upgradeStatements(int oldVersion, int newVersion);

// Tests: the folder to use in place of the documents folder (empty: the documents folder again).
void setDatabaseFolderForTests(const QString& folder);
// Tests: closes and forgets the cached database.
QCoro::Task<void> resetForTests();

}  // namespace database_provider
