#pragma once
// The SQLite database through Qt SQL, run on one worker thread.
//
// Every call is handed to a process-wide thread pool of one thread (its thread is never replaced) and runs
// there, one call at a time, in the order issued; the caller awaits the result as a task on the event loop.
// Each open database has its own Qt SQL connection name, added and removed on the worker thread. Errors come
// back as DatabaseException (a QException, so that it crosses from the worker to the event loop).
//
// Values are always bound: table and column names come from this program's code and are checked to be plain
// identifiers; where clauses are code with "?" placeholders, their arguments are bound in order.

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtConcurrentRun>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

class DatabaseException : public QException {
public:
    explicit DatabaseException(const QString& message) : message_(message), utf8_(message.toUtf8()) {}
    const char* what() const noexcept override { return utf8_.constData(); }
    QString message() const { return message_; }
    void raise() const override { throw *this; }
    DatabaseException* clone() const override { return new DatabaseException(*this); }

private:
    QString message_;
    QByteArray utf8_;
};

// The file was written by a newer release: its stored version is above the one asked for.
class NewerDatabaseVersion : public DatabaseException {
public:
    NewerDatabaseVersion(int stored, int wanted)
        : DatabaseException(QStringLiteral("The database has version %1, newer than %2").arg(stored).arg(wanted)),
          storedVersion(stored) {}
    void raise() const override { throw *this; }
    NewerDatabaseVersion* clone() const override { return new NewerDatabaseVersion(*this); }
    int storedVersion;
};

// The file is not a database, or SQLite's integrity check finds it damaged.
class DamagedDatabase : public DatabaseException {
public:
    explicit DamagedDatabase(const QString& problem)
        : DatabaseException(QStringLiteral("The database file is damaged: ") + problem), problem(problem) {}
    void raise() const override { throw *this; }
    DamagedDatabase* clone() const override { return new DamagedDatabase(*this); }
    QString problem;
};

// One row: column name to value (a null QVariant for NULL).
using DbRow = QVariantMap;
// Column values in the order in which they are written.
using DbValues = QList<QPair<QString, QVariant>>;

enum class ConflictAlgorithm { none, replace };

struct QueryArgs {
    QString where;  // without "WHERE"; empty: every row
    QVariantList whereArgs;
    QString orderBy;  // without "ORDER BY"
    int limit = -1;   // -1: no limit
};

// Synchronous access to the open connection; only for code that runs on the worker thread.
class DbExecutor {
public:
    explicit DbExecutor(QSqlDatabase db) : db_(std::move(db)) {}

    void execute(const QString& sql, const QVariantList& args = {});
    QList<DbRow> select(const QString& sql, const QVariantList& args = {});
    // Returns the row id of the new row.
    qint64 insert(const QString& table, const DbValues& values, ConflictAlgorithm conflict = ConflictAlgorithm::none);
    QList<DbRow> query(const QString& table, const QueryArgs& args = {});
    // Returns the number of rows changed.
    int update(const QString& table, const DbValues& values, const QString& where, const QVariantList& whereArgs);
    // Returns the number of rows deleted.
    int deleteRows(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {});

    int userVersion();
    void setUserVersion(int version);

    // A statement prepared once and run many times with new arguments.
    class Statement {
    public:
        void run(const QVariantList& args);
        qint64 lastInsertId() const;

    private:
        friend class DbExecutor;
        explicit Statement(QSqlQuery query) : query_(std::move(query)) {}
        QSqlQuery query_;
    };
    Statement prepare(const QString& sql);
    // The statement that insert() would run for these columns.
    static QString insertSql(const QString& table, const QStringList& columns, ConflictAlgorithm conflict);

    // Runs `work` inside one write transaction (BEGIN IMMEDIATE ... COMMIT); rolls back when it throws.
    template <class F>
    auto inTransaction(F&& work) -> decltype(work(*this)) {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(work(*this))>) {
                work(*this);
                execute(QStringLiteral("COMMIT"));
            } else {
                auto result = work(*this);
                execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

private:
    QSqlQuery run(const QString& sql, const QVariantList& args);
    void rollbackQuietly();
    QSqlDatabase db_;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // How long a call waits for another process's write before it fails.
    static constexpr int kBusyTimeoutMs = 10000;

    struct OpenOptions {
        int version = 1;
        // Each runs on the worker thread. onConfigure before anything else on every open; onCreate (a new
        // file, stored version 0) or onUpgrade (a stored version below `version`) inside the same write
        // transaction that then records `version`. A stored version above `version` fails the open with
        // NewerDatabaseVersion.
        std::function<void(DbExecutor&)> onConfigure;
        std::function<void(DbExecutor&, int version)> onCreate;
        std::function<void(DbExecutor&, int oldVersion, int newVersion)> onUpgrade;
        // Runs after the version is settled, inside the same write transaction, on every open: checks that the
        // file holds the schema of `version` (it may mend it, or throw DamagedDatabase).
        std::function<void(DbExecutor&)> onCheck;
        // Run SQLite's integrity check first; a file that is not a database or fails it fails the open with
        // DamagedDatabase.
        bool checkIntegrity = false;
    };

    // Opens (or creates) the file. A second open of the same path while the first is open gives the same
    // database. Throws DatabaseException.
    static QCoro::Task<std::shared_ptr<Database>> open(QString path, OpenOptions options);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return open_; }

    QCoro::Task<void> execute(QString sql, QVariantList args = {});
    QCoro::Task<QList<DbRow>> rawQuery(QString sql, QVariantList args = {});
    QCoro::Task<qint64> insert(QString table, DbValues values, ConflictAlgorithm conflict = ConflictAlgorithm::none);
    QCoro::Task<QList<DbRow>> query(QString table, QueryArgs args = {});
    QCoro::Task<int> update(QString table, DbValues values, QString where, QVariantList whereArgs);
    QCoro::Task<int> deleteRows(QString table, QString where = {}, QVariantList whereArgs = {});
    // Runs the statements in order in one transaction: all of them or none.
    QCoro::Task<void> batch(QStringList statements);
    QCoro::Task<int> version();
    // Closes the connection; later calls fail.
    QCoro::Task<void> close();

    // Runs `work` on the worker thread with the open connection; the future's result is work's result,
    // and what work throws comes back as DatabaseException.
    template <class F>
    auto run(F work) -> QFuture<decltype(work(std::declval<DbExecutor&>()))> {
        using R = decltype(work(std::declval<DbExecutor&>()));
        std::shared_ptr<Database> self = shared_from_this();
        return QtConcurrent::run(workerPool(), [self, work = std::move(work)]() mutable -> R {
            return self->onWorker<R>([&work](DbExecutor& x) -> R { return work(x); });
        });
    }

    // The one worker thread of all databases of the process.
    static QThreadPool* workerPool();

private:
    Database(QString path, QString connectionName) : path_(std::move(path)), connectionName_(std::move(connectionName)) {}

    template <class R>
    R onWorker(const std::function<R(DbExecutor&)>& work) {
        QSqlDatabase db = connection();
        DbExecutor x(db);
        try {
            return work(x);
        } catch (const DatabaseException&) {
            throw;
        } catch (const std::exception& e) {
            throw DatabaseException(QString::fromUtf8(e.what()));
        }
    }
    // The open connection on the worker thread; throws when it is closed.
    QSqlDatabase connection() const;

    QString path_;
    QString connectionName_;
    bool open_ = false;
};

// Log lines of code that runs on the worker thread: handed to the event loop, in order.
namespace db_log {
void debug(const QString& message);
void warning(const QString& message);
}  // namespace db_log
