/*
 * Runs SQLite work on a single worker thread and hands results and errors back to tasks on the
 * event loop. A call on an open database copies its arguments into a lambda and queues it on the
 * pool, where a synchronous executor builds, binds and runs the SQL. Opening adds a named Qt
 * connection on the worker, settles the schema version in one write transaction, and only then
 * registers the object in a map of weak pointers keyed by file. Closing goes through the same
 * queue, so calls issued earlier still find their connection. At application exit a post routine
 * closes whatever is left.
 */
#include "db/database.h"
#include "db/statement_count.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QThreadPool>
#include <atomic>

#include "util/dprint.h"

namespace {

// Table and column names are written into SQL; they must be plain identifiers of this program's code.
const QString& checkedIdentifier(const QString& name) {
    // The pattern admits no dots, quotes or spaces, so "jobs" passes while "main.jobs" and an
    // empty name throw. A schema-qualified name therefore cannot be used with the helpers that
    // build SQL.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch()) throw DatabaseException(QStringLiteral("Not a plain SQL name: ") + name);
    return name;
}

// The SQL is quoted with its "?" placeholders, so that part of the message shows the statement's
// shape and not the values bound to it.
QString errorText(const QSqlError& error, const QString& sql) {
    return error.text() + QStringLiteral(" (in: ") + sql + QLatin1Char(')');
}

// With OR REPLACE, SQLite deletes the row that is in the way and inserts a new one, so columns
// left out of the insert get their defaults instead of keeping the old values.
QString conflictClause(ConflictAlgorithm conflict) {
    return conflict == ConflictAlgorithm::replace ? QStringLiteral(" OR REPLACE") : QString();
}

// Open databases by file, so that a second open of the same file gives the same database.
QHash<QString, std::weak_ptr<Database>>& openDatabases() {
    // The pointers are weak: the map finds a database that someone still holds but does not keep
    // it alive. An entry whose database is gone locks to null and is treated as absent.
    static QHash<QString, std::weak_ptr<Database>> map;
    return map;
}

// The canonical path resolves links, so two spellings of one file share a key. It is empty while
// the file does not exist, and then the absolute path stands in.
QString fileKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The log function is called directly on the application's thread, or when there is no application
// object to queue to. From the worker it is queued, which keeps the lines in order and does not
// block the SQL.
void post(void (*log)(const QString&), const QString& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        log(message);
        return;
    }
    QMetaObject::invokeMethod(app, [log, message] { log(message); }, Qt::QueuedConnection);
}

// SQLITE_CORRUPT and SQLITE_NOTADB (also as the primary code of an extended one).
bool isDamageCode(const QString& nativeCode) {
    // The low byte of an extended SQLite code is its primary code: 267 & 0xff is 11, so it counts
    // as damage. Text that is not a number leaves ok false and is no damage.
    bool ok = false;
    const int code = nativeCode.toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26);
}

// Throws DamagedDatabase for a file that is not a database or that SQLite's integrity check finds damaged;
// other failures (another program holding a lock) stay plain errors.
void checkIntegrity(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("PRAGMA integrity_check(5)");
    if (!q.exec(sql)) {
        const QSqlError error = q.lastError();
        if (isDamageCode(error.nativeErrorCode())) throw DamagedDatabase(error.text());
        throw DatabaseException(errorText(error, sql));
    }
    // A sound file gives exactly one row, "ok"; otherwise there are up to five rows, each naming a
    // problem.
    QStringList found;
    while (q.next()) found << q.value(0).toString();
    // next() returns false both at the end and on an error, so damage met while stepping shows up
    // only here.
    if (q.lastError().isValid()) {
        const QSqlError error = q.lastError();
        if (isDamageCode(error.nativeErrorCode())) throw DamagedDatabase(error.text());
        throw DatabaseException(errorText(error, sql));
    }
    if (found != QStringList{QStringLiteral("ok")}) throw DamagedDatabase(found.join(QStringLiteral("; ")));
}

// The inner block ends the local handle before removeDatabase, because Qt expects no QSqlDatabase
// copy of that name to be in use when it is removed. Call this on the worker thread, where the
// connection was added.
void closeConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
}  // namespace

namespace db_log {
void debug(const QString& message) { post(&dprint::appLogDebug, message); }
void warning(const QString& message) { post(&dprint::appLogWarning, message); }
}  // namespace db_log

// ---- DbExecutor --------------------------------------------------------------------------------------------

namespace {
// Atomic because the worker increments it while another thread may read it. A statement counts
// once it is prepared, even if running it then fails; BEGIN and COMMIT of a transaction count too,
// the quiet ROLLBACK does not.
std::atomic<quint64> g_statementsRun{0};
}  // namespace

quint64 db_stats::statementsRun() { return g_statementsRun.load(); }

QSqlQuery DbExecutor::run(const QString& sql, const QVariantList& args) {
    QSqlQuery q(db_);
    // Forward-only spares Qt from caching rows already passed, so the result can be read just
    // once, from first to last.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw DatabaseException(errorText(q.lastError(), sql));
    for (const QVariant& arg : args) q.addBindValue(arg);
    ++g_statementsRun;
    if (!q.exec()) throw DatabaseException(errorText(q.lastError(), sql));
    return q;
}

void DbExecutor::execute(const QString& sql, const QVariantList& args) { run(sql, args); }

QList<DbRow> DbExecutor::select(const QString& sql, const QVariantList& args) {
    QSqlQuery q = run(sql, args);
    QList<DbRow> rows;
    // Column names are read once ahead of the loop. Rows are maps, so of two result columns with
    // the same name only the later value remains; give them aliases in a join.
    const QSqlRecord record = q.record();
    const int n = record.count();
    QStringList names;
    for (int i = 0; i < n; ++i) names << record.fieldName(i);
    while (q.next()) {
        DbRow row;
        for (int i = 0; i < n; ++i) row.insert(names[i], q.value(i));
        rows.append(std::move(row));
    }
    if (q.lastError().isValid()) throw DatabaseException(errorText(q.lastError(), sql));
    return rows;
}

// For table "jobs", columns "name" and "size" and replace, this gives "INSERT OR REPLACE INTO jobs
// (name, size) VALUES (?, ?)". Without columns it inserts a row made of defaults.
QString DbExecutor::insertSql(const QString& table, const QStringList& columns, ConflictAlgorithm conflict) {
    QString sql = QStringLiteral("INSERT") + conflictClause(conflict) + QStringLiteral(" INTO ") + checkedIdentifier(table);
    if (columns.isEmpty()) return sql + QStringLiteral(" DEFAULT VALUES");
    QStringList marks;
    for (const QString& c : columns) {
        checkedIdentifier(c);
        marks << QStringLiteral("?");
    }
    return sql + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
           marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

qint64 DbExecutor::insert(const QString& table, const DbValues& values, ConflictAlgorithm conflict) {
    QStringList columns;
    QVariantList args;
    for (const auto& [column, value] : values) {
        columns << column;
        args << value;
    }
    QSqlQuery q = run(insertSql(table, columns, conflict), args);
    return q.lastInsertId().toLongLong();
}

// where and orderBy go into the SQL as they are, so they must be code and not input.
QList<DbRow> DbExecutor::query(const QString& table, const QueryArgs& a) {
    QString sql = QStringLiteral("SELECT * FROM ") + checkedIdentifier(table);
    QVariantList args = a.whereArgs;
    if (!a.where.isEmpty()) sql += QStringLiteral(" WHERE ") + a.where;
    if (!a.orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + a.orderBy;
    // LIMIT's placeholder is the last one in the statement, so its value has to follow the where
    // arguments. A limit of 0 gives no rows; a negative one adds no clause.
    if (a.limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        args << a.limit;
    }
    return select(sql, args);
}

// Arguments are bound in the order of the placeholders, SET before WHERE: setting state to 2 where
// "id = ?" with 7 binds 2, then 7. An empty where changes every row.
int DbExecutor::update(const QString& table, const DbValues& values, const QString& where, const QVariantList& whereArgs) {
    QStringList sets;
    QVariantList args;
    for (const auto& [column, value] : values) {
        sets << checkedIdentifier(column) + QStringLiteral(" = ?");
        args << value;
    }
    if (sets.isEmpty()) throw DatabaseException(QStringLiteral("Update of ") + table + QStringLiteral(" without values"));
    QString sql = QStringLiteral("UPDATE ") + checkedIdentifier(table) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    args << whereArgs;
    return run(sql, args).numRowsAffected();
}

// An empty where, which is the default, deletes every row of the table.
int DbExecutor::deleteRows(const QString& table, const QString& where, const QVariantList& whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + checkedIdentifier(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return run(sql, whereArgs).numRowsAffected();
}

int DbExecutor::userVersion() {
    const QList<DbRow> rows = select(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("user_version")).toInt();
}

// SQLite keeps this number in the database file itself, so inside a transaction it is committed or
// rolled back together with the tables it describes.
void DbExecutor::setUserVersion(int version) {
    // A pragma takes no bound value; the number is this program's own.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// The statement holds a query on this connection, so it must be run and destroyed on the worker
// thread before the connection is closed.
DbExecutor::Statement DbExecutor::prepare(const QString& sql) {
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw DatabaseException(errorText(q.lastError(), sql));
    return Statement(std::move(q));
}

void DbExecutor::Statement::run(const QVariantList& args) {
    for (int i = 0; i < args.size(); ++i) query_.bindValue(i, args[i]);
    ++g_statementsRun;
    if (!query_.exec()) throw DatabaseException(errorText(query_.lastError(), query_.lastQuery()));
}

qint64 DbExecutor::Statement::lastInsertId() const { return query_.lastInsertId().toLongLong(); }

// Uses a query of its own and ignores the outcome: a throw from here would replace the exception
// that caused the rollback.
void DbExecutor::rollbackQuietly() {
    QSqlQuery q(db_);
    q.exec(QStringLiteral("ROLLBACK"));
}

// ---- Database ----------------------------------------------------------------------------------------------

QThreadPool* Database::workerPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread is what makes calls run one at a time and in order, and Qt SQL connections
        // must be used on the thread that created them.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);  // the thread that holds the connections is never replaced
        // At exit: close what is still open on the worker, then let the thread end.
        qAddPostRoutine([] {
            QThreadPool* self = workerPool();
            QStringList names;
            // A database still held (a cache that static destruction frees later) is marked closed here,
            // so that its destructor leaves the connection alone: by then the SQL module's own registry of
            // connections is gone.
            for (auto it = openDatabases().begin(); it != openDatabases().end(); ++it)
                if (auto db = it.value().lock(); db && db->open_) {
                    names << db->connectionName_;
                    db->open_ = false;
                }
            openDatabases().clear();
            (void)QtConcurrent::run(self, [names] {
                for (const QString& n : names) closeConnection(n);
            });
            // Blocks until the queue is empty, so work issued before the exit still finishes ahead
            // of the closing task.
            self->waitForDone();
        });
        return p;
    }();
    return pool;
}

// The false keeps Qt from reopening a closed connection. The check looks at the connection and not
// at open_, so a call queued before close() still runs and one queued after it throws.
QSqlDatabase Database::connection() const {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isValid() || !db.isOpen()) throw DatabaseException(QStringLiteral("The database is closed: ") + path_);
    return db;
}

// Only the name is captured, since the object is gone by the time the worker runs this. Nothing
// waits for the close.
Database::~Database() {
    if (!open_) return;
    const QString name = connectionName_;
    (void)QtConcurrent::run(workerPool(), [name] { closeConnection(name); });
}

QCoro::Task<std::shared_ptr<Database>> Database::open(QString path, OpenOptions options) {
    const QString key = fileKey(path);
    // The options of this call are not applied when the file is already open: no version check, no
    // callbacks.
    if (auto existing = openDatabases().value(key).lock(); existing && existing->open_) co_return existing;

    // Each open gets a fresh number, so reopening a file cannot collide with an older connection
    // whose close is still queued.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("tidewell-db-%1").arg(++counter);
    auto work = [name, path, options]() -> int {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
            if (!db.open()) {
                const QString error = db.lastError().text();
                // Drops this handle first, as closeConnection removes the connection while this
                // block is still running.
                db = QSqlDatabase();
                closeConnection(name);
                throw DatabaseException(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + error);
            }
        }
        try {
            if (options.checkIntegrity) checkIntegrity(QSqlDatabase::database(name, false));
            DbExecutor x(QSqlDatabase::database(name, false));
            if (options.onConfigure) options.onConfigure(x);
            // The version is read and changed in one write transaction, so that two processes opening a new
            // file at once do not both create it.
            return x.inTransaction([&](DbExecutor& t) {
                // With a wanted version of 3, a stored 5 throws, a stored 0 creates, a stored 2
                // upgrades from 2 to 3, and a stored 3 goes straight to the check. A throw from
                // any step rolls back the tables and the version together.
                const int stored = t.userVersion();
                if (stored > options.version) throw NewerDatabaseVersion(stored, options.version);
                if (stored != options.version) {
                    if (stored == 0) {
                        if (options.onCreate) options.onCreate(t, options.version);
                    } else if (options.onUpgrade) {
                        // A file whose tables are not those of its version cannot be upgraded; any other
                        // failure (a full disk) leaves the file as it is.
                        try {
                            options.onUpgrade(t, stored, options.version);
                        } catch (const DamagedDatabase&) {
                            throw;
                        } catch (const std::exception& e) {
                            const QString error = QString::fromUtf8(e.what());
                            static const QRegularExpression schema(
                                QStringLiteral("no such table|no such column|duplicate column|already exists"));
                            if (!schema.match(error).hasMatch()) throw;
                            throw DamagedDatabase(
                                QStringLiteral("it cannot be upgraded from version %1: %2").arg(stored).arg(error));
                        }
                    }
                    t.setUserVersion(options.version);
                }
                if (options.onCheck) options.onCheck(t);
                return stored;
            });
        } catch (const DatabaseException&) {
            closeConnection(name);
            throw;
        } catch (const std::exception& e) {
            // QtConcurrent carries only QException types across threads intact, so other
            // exceptions are turned into one here.
            closeConnection(name);
            throw DatabaseException(QString::fromUtf8(e.what()));
        }
    };
    QFuture<int> opened = QtConcurrent::run(workerPool(), std::move(work));
    // Rethrows what the worker threw, so a failed open registers nothing.
    co_await opened;

    std::shared_ptr<Database> db(new Database(path, name));
    db->open_ = true;
    openDatabases().insert(key, db);
    co_return db;
}

QCoro::Task<void> Database::execute(QString sql, QVariantList args) {
    auto work = [sql, args](DbExecutor& x) { x.execute(sql, args); };
    co_await run(std::move(work));
}

QCoro::Task<QList<DbRow>> Database::rawQuery(QString sql, QVariantList args) {
    auto work = [sql, args](DbExecutor& x) { return x.select(sql, args); };
    co_return co_await run(std::move(work));
}

QCoro::Task<qint64> Database::insert(QString table, DbValues values, ConflictAlgorithm conflict) {
    auto work = [table, values, conflict](DbExecutor& x) { return x.insert(table, values, conflict); };
    co_return co_await run(std::move(work));
}

QCoro::Task<QList<DbRow>> Database::query(QString table, QueryArgs args) {
    auto work = [table, args](DbExecutor& x) { return x.query(table, args); };
    co_return co_await run(std::move(work));
}

QCoro::Task<int> Database::update(QString table, DbValues values, QString where, QVariantList whereArgs) {
    auto work = [table, values, where, whereArgs](DbExecutor& x) { return x.update(table, values, where, whereArgs); };
    co_return co_await run(std::move(work));
}

QCoro::Task<int> Database::deleteRows(QString table, QString where, QVariantList whereArgs) {
    auto work = [table, where, whereArgs](DbExecutor& x) { return x.deleteRows(table, where, whereArgs); };
    co_return co_await run(std::move(work));
}

// If the third statement fails, the first two are undone and the exception reaches the caller. The
// statements take no arguments.
QCoro::Task<void> Database::batch(QStringList statements) {
    auto work = [statements](DbExecutor& x) {
        x.inTransaction([&](DbExecutor& t) {
            for (const QString& s : statements) t.execute(s);
        });
    };
    co_await run(std::move(work));
}

QCoro::Task<int> Database::version() {
    auto work = [](DbExecutor& x) { return x.userVersion(); };
    co_return co_await run(std::move(work));
}

QCoro::Task<void> Database::close() {
    if (!open_) co_return;
    // Cleared before the wait, so that meanwhile open() does not hand out this object, a second
    // close() returns at once and the destructor queues no further close.
    open_ = false;
    const QString key = fileKey(path_);
    // The entry may belong to a newer database for the same file by now, so it is removed only if
    // it is this one.
    if (openDatabases().value(key).lock().get() == this) openDatabases().remove(key);
    const QString name = connectionName_;
    auto work = [name] { closeConnection(name); };
    QFuture<void> closed = QtConcurrent::run(workerPool(), std::move(work));
    co_await closed;
}
