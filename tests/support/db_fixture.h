#pragma once
// A database folder of its own for each test, and files of older schema versions built by SQL.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "db/database_provider.h"
#include "support/await_task.h"

namespace db_fixture {

// Runs statements on a plain connection of the test's own (as another program would), then closes it.
inline void runSql(const QString& path, const QStringList& statements) {
    const QString name = QStringLiteral("fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        for (const QString& s : statements) {
            QSqlQuery q(db);
            if (!q.exec(s)) qFatal("fixture statement failed: %s: %s", qPrintable(s), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Another program's hold on the database: a connection of its own inside an exclusive transaction, from take()
// until release() (or the hold's end), so that every write of the product waits meanwhile.
class DatabaseHold {
public:
    explicit DatabaseHold(QString path, QString name = QStringLiteral("holder"))
        : path_(std::move(path)), name_(std::move(name)) {}
    ~DatabaseHold() { release(); }
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    bool take() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path_);
        taken_ = true;
        if (!db.open()) {
            error_ = db.lastError().text();
            return false;
        }
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
            error_ = begin.lastError().text();
            return false;
        }
        return true;
    }
    // Ends the transaction and the connection; false when the transaction could not be committed.
    bool release() {
        if (!taken_) return true;
        taken_ = false;
        bool committed = false;
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen()) {
                QSqlQuery commit(db);
                committed = commit.exec(QStringLiteral("COMMIT"));
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name_);
        return committed;
    }
    const QString& error() const { return error_; }

private:
    QString path_, name_, error_;
    bool taken_ = false;
};

inline QList<QStringList> selectAll(const QString& path, const QString& sql) {
    QList<QStringList> rows;
    const QString name = QStringLiteral("fixture-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        if (!q.exec(sql)) qFatal("fixture query failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << row;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The schema of every version from 1 to 8, as those releases wrote it.
inline QStringList schemaOfVersion(int version) {
    QStringList s{
        QStringLiteral("CREATE TABLE job (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, type INTEGER, "
                       "lastUpdated TEXT, lastExecution TEXT, created TEXT, srcRemote TEXT, srcPath TEXT, "
                       "dstRemote TEXT, dstPath TEXT, configJson TEXT)"),
        version >= 6 ? QString(database_provider::initialScript[1])
                           .replace(QStringLiteral(", engineJobId INTEGER, engineJobStart TEXT"), QString())
                     : QStringLiteral("CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, jobId INTEGER, "
                                      "startTime TEXT, elapsedTime INTEGER, status TEXT, numFiles INTEGER, "
                                      "numBytes INTEGER)"),
    };
    if (version >= 2) s << QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT");
    if (version >= 3)
        s << QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT")
          << QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT");
    if (version >= 4) s << QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT");
    if (version >= 7) s << database_provider::initialScript[2];
    if (version >= 8) {
        QString groups = database_provider::initialScript[3];
        if (version == 8) groups.replace(QStringLiteral("bytes INTEGER DEFAULT 0, totalBytes"), QStringLiteral("totalBytes"));
        // Before version 10 a job number was unique across runs.
        // Before version 11 a stored group did not keep why it ended.
        groups.replace(QStringLiteral(", outcome TEXT, failure TEXT"), QString());
        if (version < 10) {
            groups.replace(QStringLiteral("jobGroupIdString TEXT NOT NULL"), QStringLiteral("jobGroupIdString TEXT UNIQUE NOT NULL"));
            groups.replace(QStringLiteral(", UNIQUE (sessionId, jobGroupIdString)"), QString());
        }
        s << groups << database_provider::initialScript[4];
    }
    s << QStringLiteral("PRAGMA user_version = %1").arg(version);
    return s;
}

class Folder {
public:
    Folder() {
        database_provider::setDatabaseFolderForTests(dir_.path());
        test_support::awaitTask(database_provider::resetForTests());
    }
    ~Folder() {
        test_support::awaitTask(database_provider::resetForTests());
        database_provider::setDatabaseFolderForTests(QString());
    }
    QString path() const { return dir_.path(); }
    QString file() const { return dir_.filePath(database_provider::kFileName); }

private:
    QTemporaryDir dir_;
};

}  // namespace db_fixture
