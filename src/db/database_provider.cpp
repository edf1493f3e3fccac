#include "db/database_provider.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "base/async_lock.h"
#include "platform/private_files.h"
#include "util/dprint.h"
#include "util/user_notice.h"

namespace database_provider {

const QStringList initialScript{
    QStringLiteral("CREATE TABLE job (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, type INTEGER, "
                   "lastUpdated TEXT, lastExecution TEXT, created TEXT, srcRemote TEXT, srcPath TEXT, "
                   "dstRemote TEXT, dstPath TEXT, configJson TEXT, anotherAddTargetList TEXT, isChildJob TEXT, "
                   "parentId TEXT, connectionName TEXT)"),
    QStringLiteral("CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, jobId INTEGER, startTime TEXT, "
                   "elapsedTime INTEGER, status TEXT, numFiles INTEGER, numBytes INTEGER, executionType INTEGER, "
                   "failureDetails TEXT, engineJobId INTEGER, engineJobStart TEXT)"),
    QStringLiteral("CREATE TABLE mounts (id INTEGER PRIMARY KEY AUTOINCREMENT, rcloneInfo TEXT, remoteName TEXT, "
                   "remotePath TEXT, mountPoint TEXT, mountCmdType TEXT, volumeName TEXT, "
                   "networkMode INTEGER DEFAULT 0, allowOther INTEGER DEFAULT 0, allowNonEmpty INTEGER DEFAULT 0, "
                   "vfsCacheMode TEXT, vfsCacheMaxSize TEXT, vfsCacheMaxAge TEXT, vfsDirCacheTime TEXT, "
                   "readOnly INTEGER DEFAULT 0, vfsFilePerms TEXT, vfsDirPerms TEXT, status TEXT, lastError TEXT, "
                   "autoMount INTEGER DEFAULT 0)"),
    QStringLiteral("CREATE TABLE JobGroupInfo (id INTEGER PRIMARY KEY AUTOINCREMENT, sessionId TEXT NOT NULL, "
                   "jobGroupIdString TEXT NOT NULL, srcRemote TEXT, srcPath TEXT, dstRemote TEXT, "
                   "dstPath TEXT, jobGroupType TEXT, startTime TEXT NOT NULL, bytes INTEGER DEFAULT 0, "
                   "totalBytes INTEGER DEFAULT 0, transfers INTEGER DEFAULT 0, totalTransfers INTEGER DEFAULT 0, "
                   "transferTime REAL DEFAULT 0.0, errors INTEGER DEFAULT 0, visible INTEGER DEFAULT 1, "
                   "outcome TEXT, failure TEXT, UNIQUE (sessionId, jobGroupIdString))"),
    QStringLiteral("CREATE TABLE TransferredItem (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "jobGroupInfoId INTEGER NOT NULL, error TEXT, name TEXT, size INTEGER, bytes INTEGER, "
                   "checked INTEGER, started_at TEXT, completed_at TEXT, original_group_field TEXT, "
                   "FOREIGN KEY (jobGroupInfoId) REFERENCES JobGroupInfo(id) ON DELETE CASCADE)"),
};

namespace {
enum Script { kJob, kHistory, kMounts, kJobGroupInfo, kTransferredItem };

QString& testFolder() {
    static QString folder;
    return folder;
}

std::shared_ptr<Database>& cached() {
    static std::shared_ptr<Database> db;
    return db;
}

AsyncLock& openLock() {
    static AsyncLock lock;
    return lock;
}

Database::OpenOptions openOptions() {
    Database::OpenOptions options;
    options.version = kSchemaVersion;
    options.onConfigure = &onConfigure;
    options.onCreate = &onCreate;
    options.onUpgrade = &onUpgrade;
    options.onCheck = &checkSchema;
    options.checkIntegrity = true;
    return options;
}

// "<file>.<tag>.bak.<time stamp>" beside the file; a number is added should that name be taken.
QString asideName(const QString& path, const QString& tag) {
    const QString base = path + QLatin1Char('.') + tag + QStringLiteral(".bak.") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int i = 2; QFile::exists(name); ++i) name = base + QStringLiteral("-%1").arg(i);
    return name;
}

// For this user only: a new file is made so before SQLite opens it (SQLite gives its journal the same mode),
// and one that an older release made readable to others is tightened.
void makePrivate(const QString& path) {
    if (!private_files::createEmpty(path) || !private_files::restrict(path))
        dprint::appLogError(QStringLiteral("Cannot make the database %1 private to this user").arg(path));
}

// Moves the file aside together with SQLite's files beside it (a journal left there would otherwise be
// played into the new database); answers the new name of the file.
QString moveAside(const QString& path, const QString& tag, const QString& why) {
    const QString aside = asideName(path, tag);
    if (!QFile::rename(path, aside))
        throw DatabaseException(QStringLiteral("Cannot move the %1 database %2 aside to %3").arg(why, path, aside));
    for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(path + suffix)) QFile::rename(path + suffix, aside + suffix);
    return aside;
}
}  // namespace

void onConfigure(DbExecutor& db) {
    db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    db_log::debug(QStringLiteral("database onConfigure: Foreign keys enabled."));
}

void onCreate(DbExecutor& db, int version) {
    db_log::debug(QStringLiteral("database onCreate: Creating tables for version %1").arg(version));
    static const QRegularExpression tableName(QStringLiteral("CREATE TABLE (\\w+)"));
    for (const QString& statement : initialScript) {
        if (statement.contains(QLatin1String("CREATE TABLE")))
            qDebug().noquote() << "Creating table:" << tableName.match(statement).captured(1);
        db.execute(statement);
    }
    db_log::debug(QStringLiteral("database onCreate: Tables created successfully."));
}

namespace {
// The table and column names of a CREATE TABLE statement of the script (constraints are no columns).
QPair<QString, QStringList> tableOf(const QString& statement) {
    static const QRegularExpression name(QStringLiteral("CREATE TABLE (\\w+)"));
    const QString table = name.match(statement).captured(1);
    const qsizetype open = statement.indexOf(QLatin1Char('('));
    const QString body = statement.mid(open + 1, statement.lastIndexOf(QLatin1Char(')')) - open - 1);
    QStringList columns;
    int depth = 0;
    QString part;
    const auto take = [&] {
        const QString first = part.trimmed().section(QLatin1Char(' '), 0, 0);
        static const QStringList constraints{QStringLiteral("UNIQUE"), QStringLiteral("FOREIGN"),
                                             QStringLiteral("PRIMARY"), QStringLiteral("CHECK"),
                                             QStringLiteral("CONSTRAINT")};
        if (!first.isEmpty() && !constraints.contains(first.toUpper())) columns << first;
        part.clear();
    };
    for (const QChar c : body) {
        if (c == QLatin1Char('(')) ++depth;
        if (c == QLatin1Char(')')) --depth;
        if (c == QLatin1Char(',') && depth == 0) take();
        else part += c;
    }
    take();
    return {table, columns};
}
}  // namespace

void checkSchema(DbExecutor& db) {
    for (const QString& statement : initialScript) {
        const auto [table, columns] = tableOf(statement);
        const QList<DbRow> present = db.select(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        if (present.isEmpty()) {
            db_log::warning(QStringLiteral("The database lacked the table %1: it was made").arg(table));
            db.execute(statement);
            continue;
        }
        QStringList missing = columns;
        for (const DbRow& row : present) missing.removeAll(row.value(QStringLiteral("name")).toString());
        if (!missing.isEmpty())
            throw DamagedDatabase(QStringLiteral("its table %1 lacks the columns %2")
                                      .arg(table, missing.join(QStringLiteral(", "))));
    }
}

QStringList upgradeStatements(int oldVersion, int newVersion) {
    // The name is this program's own text without quotes, so it can stand in the statement.
    Q_ASSERT(!kUpgradeConnectionName.contains(QLatin1Char('\'')));
    const QString c = kUpgradeConnectionName;
    QStringList s;
    if (oldVersion < 2) {
        s << QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT")
          << QStringLiteral("UPDATE job SET anotherAddTargetList = '[]' WHERE anotherAddTargetList IS NULL");
    }
    if (oldVersion < 3) {
        s << QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT")
          << QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT")
          << QStringLiteral("UPDATE job SET isChildJob = 'false' WHERE isChildJob IS NULL");
    }
    if (oldVersion < 4) {
        s << QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT")
          << QStringLiteral("UPDATE job SET connectionName = '") + c + QStringLiteral("' WHERE connectionName IS NULL");
    }
    if (oldVersion < 5) {
        s << QStringLiteral("UPDATE job SET connectionName = '") + c +
                 QStringLiteral("' WHERE LOWER(connectionName) = 'internal rclone'");
    }
    if (oldVersion < 6) {
        s << QStringLiteral("ALTER TABLE history ADD COLUMN executionType INTEGER DEFAULT 0")
          << QStringLiteral("ALTER TABLE history ADD COLUMN failureDetails TEXT");
    }
    if (oldVersion < 7) s << initialScript[kMounts];
    if (oldVersion < 8) s << initialScript[kJobGroupInfo] << initialScript[kTransferredItem];
    if (oldVersion == 8 && newVersion > 8) s << QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN bytes INTEGER DEFAULT 0");
    if (oldVersion >= 8 && oldVersion < 10 && newVersion >= 10) {
        // A job number is unique within one run of the application only (the engine numbers its jobs anew
        // after a restart): the tables are made anew with that constraint and their rows copied over, the
        // items first aside so that dropping the groups cannot delete them.
        const QString groups = QStringLiteral(
            "id, sessionId, jobGroupIdString, srcRemote, srcPath, dstRemote, dstPath, jobGroupType, startTime, bytes, "
            "totalBytes, transfers, totalTransfers, transferTime, errors, visible");
        const QString items = QStringLiteral(
            "id, jobGroupInfoId, error, name, size, bytes, checked, started_at, completed_at, original_group_field");
        s << QStringLiteral("CREATE TEMP TABLE kept_groups AS SELECT %1 FROM JobGroupInfo").arg(groups)
          << QStringLiteral("CREATE TEMP TABLE kept_items AS SELECT %1 FROM TransferredItem").arg(items)
          << QStringLiteral("DROP TABLE TransferredItem") << QStringLiteral("DROP TABLE JobGroupInfo")
          << initialScript[kJobGroupInfo] << initialScript[kTransferredItem]
          << QStringLiteral("INSERT INTO JobGroupInfo (%1) SELECT %1 FROM kept_groups").arg(groups)
          << QStringLiteral("INSERT INTO TransferredItem (%1) SELECT %1 FROM kept_items").arg(items)
          << QStringLiteral("DROP TABLE kept_groups") << QStringLiteral("DROP TABLE kept_items");
    }
    if (oldVersion < 11 && newVersion >= 11) {
        // The engine job of a run, so that a run left "running" by a process that ended can be settled from the
        // engine's own status at the next start: its number and the engine's start time of it (which tells
        // that job apart from one of a later engine with the same number).
        s << QStringLiteral("ALTER TABLE history ADD COLUMN engineJobId INTEGER")
          << QStringLiteral("ALTER TABLE history ADD COLUMN engineJobStart TEXT");
        // Why a stored group ended; a file below 10 has just made the table with these columns.
        if (oldVersion == 10)
            s << QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN outcome TEXT")
              << QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN failure TEXT");
    }
    return s;
}

void onUpgrade(DbExecutor& db, int oldVersion, int newVersion) {
    db_log::debug(QStringLiteral("database onUpgrade: Upgrading from version %1 to %2").arg(oldVersion).arg(newVersion));
    for (const QString& statement : upgradeStatements(oldVersion, newVersion)) db.execute(statement);
    db_log::debug(QStringLiteral("database onUpgrade: Upgrade process completed."));
}

QString getDatabasePath() {
    QString folder = testFolder();
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) throw DatabaseException(QStringLiteral("The documents folder is unknown"));
    if (!private_files::makeFolder(folder)) throw DatabaseException(QStringLiteral("Cannot make the folder ") + folder);
    dprint::appLogDebug(QStringLiteral(">> Database storage path: ") + folder);
    return folder;
}

QCoro::Task<std::shared_ptr<Database>> initDatabase() {
    const QString path = QDir(getDatabasePath()).filePath(kFileName);
    dprint::appLogDebug(QStringLiteral("Database file path: ") + path);
    makePrivate(path);
    std::optional<int> newer;
    std::optional<QString> damage;
    try {
        co_return co_await Database::open(path, openOptions());
    } catch (const NewerDatabaseVersion& e) {
        newer = e.storedVersion;
    } catch (const DamagedDatabase& e) {
        damage = e.problem;
    }
    if (newer) {
        // Written by a newer release: keep that file beside the new one, so that nothing of it is lost.
        const QString aside = moveAside(path, QStringLiteral("v%1").arg(*newer), QStringLiteral("newer"));
        dprint::appLogWarning(QStringLiteral("The database %1 has version %2, newer than this release's %3: moved it "
                                             "to %4 and made a new database.")
                                  .arg(path)
                                  .arg(*newer)
                                  .arg(kSchemaVersion)
                                  .arg(aside));
    } else {
        // Not a database, or damaged: kept beside the new one for whoever wants to rescue something from it.
        const QString aside = moveAside(path, QStringLiteral("damaged"), QStringLiteral("damaged"));
        dprint::appLogWarning(QStringLiteral("The database %1 cannot be used (%2): moved it to %3 and made a new "
                                             "database.")
                                  .arg(path, *damage, aside));
        dlg_util::showStorageProblem(QStringLiteral("The database file %1 was damaged. It was kept as %2, and a new, "
                                                    "empty database was made: saved jobs, their history and saved "
                                                    "mounts start anew.")
                                         .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)));
    }
    makePrivate(path);
    co_return co_await Database::open(path, openOptions());
}

// (QCoro moves from a non-const lvalue handed to co_return: the cache is copied into a local first.)
QCoro::Task<std::shared_ptr<Database>> database() {
    if (std::shared_ptr<Database> db = cached(); db && db->isOpen()) co_return db;
    AsyncLock::Guard guard = co_await openLock().lock();
    if (std::shared_ptr<Database> db = cached(); db && db->isOpen()) co_return db;
    std::shared_ptr<Database> db = co_await initDatabase();
    cached() = db;
    co_return db;
}

QCoro::Task<int> updateWhere(QString table, DbValues values, QString column, QVariant value) {
    auto db = co_await database();
    const QVariantList args{std::move(value)};
    co_return co_await db->update(std::move(table), std::move(values), column + QStringLiteral(" = ?"), args);
}

QCoro::Task<int> deleteWhere(QString table, QString column, QVariant value) {
    auto db = co_await database();
    const QVariantList args{std::move(value)};
    co_return co_await db->deleteRows(std::move(table), column + QStringLiteral(" = ?"), args);
}

void setDatabaseFolderForTests(const QString& folder) { testFolder() = folder; }

// Waits for an opening under way (it would otherwise cache a database of the folder before) and keeps others
// from opening again until the old one is closed.
QCoro::Task<void> resetForTests() {
    AsyncLock::Guard guard = co_await openLock().lock();
    std::shared_ptr<Database> db = std::move(cached());
    cached().reset();
    if (db) co_await db->close();
}

}  // namespace database_provider
