// The database file: creation, upgrades from every older version, a file of a newer release, sharing the
// file with another program, and the record rule.
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "db/database_provider.h"
#include "db/db_job_group_info.h"
#include "db/job.h"
#include "model/global.h"
#include "support/await_task.h"
#include "support/db_fixture.h"
#include "util/user_notice.h"

#include <sys/stat.h>

using namespace test_support;
using db_fixture::selectAll;

namespace {
// name|type|notnull|default|pk of every column, in declaration order.
QStringList columnsOf(const QString& file, const QString& table) {
    QStringList out;
    for (const QStringList& r : selectAll(file, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        out << QStringList{r[1], r[2], r[3], r[4], r[5]}.join(QLatin1Char('|'));
    return out;
}
// Looks for a part of a message in the lines the logger holds. Tests clear the logger just before
// the step they check, so that a line from earlier work cannot satisfy the search.
bool logged(const QString& text) {
    for (const LogLine& line : Global::logger().lines())
        if (line.message.contains(text)) return true;
    return false;
}
// A path that cannot be read gives -1, which no real mode equals, so a missing file fails the
// comparison.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // The mask drops the file type bits, so a folder and a plain file both compare with plain
    // octal values such as 0700.
    return int(st.st_mode & 07777);
}
// Stands in for the user interface and keeps only the alerts about storage; other notices are
// dropped. Tests own it as a local and install it by pointer, so it is taken out again before it
// goes out of scope.
class NoticeRecorder : public UserNoticePresenter {
public:
    // The messages in the order they were shown; its size tells how often the user was told.
    QStringList storage;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString&) override {}
    void showTooManyOpenFilesDialog() override {}
    void showAlert(QObject*, const QString& title, const QString& message) override {
        if (title == "Storage Problem") storage << message;
    }
};
// The tables whose columns are compared one by one. A table added to the schema has to be added
// here as well, or its columns go unchecked after upgrades and repairs.
const QStringList kTables{QStringLiteral("job"), QStringLiteral("history"), QStringLiteral("mounts"),
                          QStringLiteral("JobGroupInfo"), QStringLiteral("TransferredItem")};
}  // namespace

// Tests that touch a file make a db_fixture::Folder of their own, so no rows pass from one to the
// next. What they share is freshColumns, filled once before the first test and only read
// afterwards.
class TestDatabase : public QObject {
    Q_OBJECT
    QMap<QString, QStringList> freshColumns;  // of a new file

private slots:
    // Test mode has to be on before the first opening, so that standard locations lead to Qt's
    // test folders and not to the real ones of the user.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        db_fixture::Folder folder;
        awaitTask(database_provider::database());
        // The reference is read from a file that the provider itself has just made. Upgraded and
        // mended files are compared with it, so creation and upgrade have to agree without a
        // second copy of the schema here.
        for (const QString& t : kTables) freshColumns[t] = columnsOf(folder.file(), t);
    }

    void newFileHasTheFiveTablesAtTheCurrentVersion() {
        db_fixture::Folder folder;
        Global::logger().clear();
        auto db = awaitTask(database_provider::database());
        QCOMPARE(db->path(), folder.file());
        QCOMPARE(awaitTask(db->version()), database_provider::kSchemaVersion);
        // SQLite makes sqlite_sequence by itself for AUTOINCREMENT, so it is left out. The rowid
        // order is the order of creation.
        QCOMPARE(selectAll(folder.file(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name != "
                                          "'sqlite_sequence' ORDER BY rowid"),
                 (QList<QStringList>{{"job"}, {"history"}, {"mounts"}, {"JobGroupInfo"}, {"TransferredItem"}}));
        // Fixed numbers guard the reference itself: a column lost from both creation and upgrade
        // would still compare equal in the other tests. A new column means a new number here.
        QCOMPARE(freshColumns["job"].size(), 15);
        QCOMPARE(freshColumns["history"].size(), 11);
        QCOMPARE(freshColumns["mounts"].size(), 20);
        QCOMPARE(freshColumns["JobGroupInfo"].size(), 18);
        QCOMPARE(freshColumns["TransferredItem"].size(), 10);
        // Read as name, type, notnull, default, pk: this column may be NULL, has the default 0 and
        // is no part of the key.
        QVERIFY(freshColumns["mounts"].contains("networkMode|INTEGER|0|0|0"));
        QVERIFY(freshColumns["JobGroupInfo"].contains("jobGroupIdString|TEXT|1|NULL|0"));
        QVERIFY(freshColumns["JobGroupInfo"].contains("visible|INTEGER|0|1|0"));
        // A new file gives executionType no default. Files from before version 6 differ here,
        // which the upgrade test allows for.
        QVERIFY(freshColumns["history"].contains("executionType|INTEGER|0|NULL|0"));
        QVERIFY(logged("database onConfigure: Foreign keys enabled."));
        QVERIFY(logged(QStringLiteral("database onCreate: Creating tables for version %1").arg(database_provider::kSchemaVersion)));
        QVERIFY(logged("database onCreate: Tables created successfully."));
        QVERIFY(logged("Database file path: " + folder.file()));
        // The handle is shared: a second call gives the same database.
        QCOMPARE(awaitTask(database_provider::database()).get(), db.get());
    }

    void upgradesFromEveryOlderVersion_data() {
        QTest::addColumn<int>("version");
        // The rows follow kSchemaVersion: raising it adds the version before it to the run, and
        // schemaOfVersion then has to know that version too.
        for (int v = 1; v < database_provider::kSchemaVersion; ++v) QTest::newRow(qPrintable(QStringLiteral("v%1").arg(v))) << v;
    }
    // Builds a file as the given version had it, with a few rows, lets the provider open it, and
    // then checks the columns, the foreign key, the old rows and finally the use through records.
    void upgradesFromEveryOlderVersion() {
        QFETCH(int, version);
        db_fixture::Folder folder;
        QStringList sql = db_fixture::schemaOfVersion(version);
        // Names only three columns, so what the others hold afterwards comes either from the old
        // schema or from an upgrade step.
        sql << "INSERT INTO job (id, title, type) VALUES (1, 'plain', 7)";
        // The limits on version follow the schema: each insert names columns or tables that exist
        // only from that version on, and would fail on an older file.
        if (version >= 4) {
            sql << "INSERT INTO job (id, title, connectionName) VALUES (2, 'old internal', 'Internal RCLONE')"
                << "INSERT INTO job (id, title, connectionName) VALUES (3, 'other', 'Office')";
        }
        if (version >= 2) sql << "INSERT INTO job (id, title, anotherAddTargetList) VALUES (4, 'parent', '[1]')";
        sql << "INSERT INTO history (id, jobId, status) VALUES (1, 1, 'completed')";
        if (version >= 7) sql << "INSERT INTO mounts (id, remoteName) VALUES (1, 'photos')";
        if (version >= 8) {
            sql << "INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, startTime) VALUES (1, 's', 'job/1', 't')"
                << "INSERT INTO TransferredItem (jobGroupInfoId, name) VALUES (1, 'a.txt')";
        }
        // The old file has to be complete before the first call of database(), because the opening
        // is what runs the upgrade.
        db_fixture::runSql(folder.file(), sql);

        Global::logger().clear();
        auto db = awaitTask(database_provider::database());
        QCOMPARE(awaitTask(db->version()), database_provider::kSchemaVersion);
        QVERIFY(logged(QStringLiteral("database onUpgrade: Upgrading from version %1 to %2").arg(version).arg(database_provider::kSchemaVersion)));
        QVERIFY(logged("database onUpgrade: Upgrade process completed."));

        // The schema is that of a new file, but for the default of executionType that an added column keeps,
        // and the place of JobGroupInfo.bytes in a file of version 8.
        for (const QString& t : kTables) {
            // A copy, so that the changes below for one version do not reach the reference used by
            // the next rows.
            QStringList expected = freshColumns[t];
            QStringList actual = columnsOf(folder.file(), t);
            // For example, a file of version 5 gets the column added with default 0 and must show
            // "0" in the fourth place; a file of version 6 already has it and must show "NULL"
            // like a new one.
            if (t == "history" && version < 6) expected.replaceInStrings("executionType|INTEGER|0|NULL|0", "executionType|INTEGER|0|0|0");
            // Sorting both sides gives up the order but still finds a missing, extra or
            // differently declared column.
            if (t == "JobGroupInfo" && version == 8) {
                expected.sort();
                actual.sort();
            }
            QCOMPARE(actual, expected);
        }
        QCOMPARE(selectAll(folder.file(), "PRAGMA foreign_key_list(TransferredItem)").value(0).mid(2, 5),
                 (QStringList{"JobGroupInfo", "jobGroupInfoId", "id", "NO ACTION", "CASCADE"}));

        // The rows are kept, with the values that the steps give them.
        const auto jobs = selectAll(folder.file(), "SELECT id, anotherAddTargetList, isChildJob, connectionName FROM job ORDER BY id");
        // Before version 4 the column is added by the upgrade and old rows get its value; from
        // version 4 on it was there and this row had left it NULL.
        const QString plainConnection = version < 4 ? "Embedded Rclone" : "NULL";
        // A column is filled only if the upgrade had to add it. Version 1 gives "[]", "false" and
        // "Embedded Rclone"; version 2 gives NULL, "false" and "Embedded Rclone"; version 3 gives
        // NULL twice and then "Embedded Rclone".
        QCOMPARE(jobs.value(0), (QStringList{"1", version < 2 ? "[]" : "NULL", version < 3 ? "false" : "NULL", plainConnection}));
        if (version >= 4) {
            // The old name is rewritten only on the way from version 4 to 5. In a file already at
            // 5 or later the same text is left alone, and "Office" is left alone in each case.
            QCOMPARE(jobs.value(1).value(3), version == 4 ? QString("Embedded Rclone") : QString("Internal RCLONE"));
            QCOMPARE(jobs.value(2).value(3), QString("Office"));
        }
        // Job 4 has the highest id, so it is the last row whether jobs 2 and 3 were inserted or
        // not.
        if (version >= 2) QCOMPARE(jobs.last().value(1), QString("[1]"));
        // The same split as for the column default: rows from before version 6 take 0 from the
        // added column, later ones keep their NULL.
        QCOMPARE(selectAll(folder.file(), "SELECT status, executionType, failureDetails, engineJobId, engineJobStart FROM history"),
                 (QList<QStringList>{{"completed", version < 6 ? "0" : "NULL", "NULL", "NULL", "NULL"}}));
        if (version >= 7) QCOMPARE(selectAll(folder.file(), "SELECT remoteName FROM mounts"), (QList<QStringList>{{"photos"}}));
        if (version >= 8) {
            // A group stored before it kept why it ended reads as it did then (no outcome).
            QCOMPARE(selectAll(folder.file(), "SELECT bytes, outcome, failure FROM JobGroupInfo"),
                     (QList<QStringList>{{"0", "NULL", "NULL"}}));
            QCOMPARE(selectAll(folder.file(), "SELECT name FROM TransferredItem"), (QList<QStringList>{{"a.txt"}}));
            // A later run that gets the same job number from a restarted engine stores its own group beside it.
            DbJobGroupInfo later;
            // The same job/1 as the stored group but another session: the insert must add a row
            // and not replace the old one.
            later.sessionId.set(QStringLiteral("later"));
            later.jobGroupIdString.set(QStringLiteral("job/1"));
            later.startTime.set(QStringLiteral("t2"));
            awaitTask(DbJobGroupInfo::insert(later));
            QCOMPARE(selectAll(folder.file(), "SELECT sessionId FROM JobGroupInfo ORDER BY id"),
                     (QList<QStringList>{{"s"}, {"later"}}));
            // The item still belongs to group 1. Had the insert replaced that group, the cascade
            // of the foreign key would have removed the item with it.
            QCOMPARE(selectAll(folder.file(), "SELECT jobGroupInfoId FROM TransferredItem"), (QList<QStringList>{{"1"}}));
        }
        // The upgraded file works: the jobs read back as records.
        const QList<Job> all = awaitTask(Job::getAll());
        QCOMPARE(all.first().title.value(), std::optional<QString>("plain"));
        // The same split at version 4 as above, now seen through the record: a NULL in the column
        // reads as an empty optional and not as an empty text.
        QCOMPARE(all.first().connectionName.value(), version < 4 ? std::optional<QString>("Embedded Rclone") : std::nullopt);
    }

    void aFileOfANewerReleaseIsKeptAside() {
        db_fixture::Folder folder;
        // The version 12 has to stay above kSchemaVersion for this test to mean anything. The
        // table future marks the file, so that it can be told from the new one made at the same
        // path.
        db_fixture::runSql(folder.file(), {"CREATE TABLE future (what TEXT)", "INSERT INTO future VALUES ('kept')",
                                           "PRAGMA user_version = 12"});
        Global::logger().clear();
        auto db = awaitTask(database_provider::database());
        QCOMPARE(awaitTask(db->version()), database_provider::kSchemaVersion);
        QCOMPARE(awaitTask(Job::getAll()).size(), 0);
        // The file at the usual path is a new one and not the old one changed in place.
        QCOMPARE(selectAll(folder.file(), "SELECT count(*) FROM sqlite_master WHERE name = 'future'"), (QList<QStringList>{{"0"}}));

        // The version of the file is part of the name it is kept under, so the pattern finds it
        // only if the provider read the 12 before moving it.
        const QStringList aside = QDir(folder.path()).entryList({"tidewell.db.v12.bak.*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The anchors and the digit counts fix the whole name: eight digits, a hyphen and six
        // digits, with nothing after them.
        QVERIFY(QRegularExpression(R"(^tidewell\.db\.v12\.bak\.\d{8}-\d{6}$)").match(aside.first()).hasMatch());
        QCOMPARE(selectAll(folder.path() + "/" + aside.first(), "SELECT what FROM future"), (QList<QStringList>{{"kept"}}));
        // The version is untouched too, so a release that knows version 12 would find the file as
        // it left it.
        QCOMPARE(selectAll(folder.path() + "/" + aside.first(), "PRAGMA user_version"), (QList<QStringList>{{"12"}}));
        bool warned = false;
        // The warning has to name the file that was kept, since a message without the name would
        // not lead anybody to it.
        for (const LogLine& line : Global::logger().lines())
            warned |= line.level == LogLevel::warning && line.message.contains(aside.first());
        QVERIFY(warned);
    }

    // A file that cannot be opened at all (here a folder in its place) fails the open, which is tried again
    // at the next use.
    void aFailedOpenIsTriedAgain() {
        db_fixture::Folder folder;
        // SQLite cannot open a folder as a database, which makes the open itself fail without
        // depending on the rights of the user who runs the tests.
        QVERIFY(QDir().mkdir(folder.file()));
        QVERIFY_THROWS_EXCEPTION(DatabaseException, awaitTask(Job::getAll()));
        // With the cause gone, the same call has to work without a reset between: the failed open
        // must not be remembered as the shared handle.
        QVERIFY(QDir(folder.file()).removeRecursively());
        QCOMPARE(awaitTask(Job::getAll()).size(), 0);
        // The pattern needs a further dot after the name, so it skips tidewell.db itself and finds
        // only files kept aside. A failed open must not be handled like a damaged file.
        QVERIFY(QDir(folder.path()).entryList({"tidewell.db.*"}).isEmpty());
    }

    // A file that is not a database, or whose pages are damaged, is kept aside and a new database is made;
    // the user is told once.
    void aDamagedFileIsKeptAsideAndANewOneMade_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("8 KB of random bytes") << "random";
        QTest::newRow("a database with a damaged page") << "page";
    }
    void aDamagedFileIsKeptAsideAndANewOneMade() {
        QFETCH(QString, damage);
        db_fixture::Folder folder;
        QByteArray bytes;
        if (damage == "random") {
            bytes.resize(8192);
            // fillRange counts in 32-bit numbers and not in bytes: 8192 bytes are 2048 of them.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        } else {
            // The page size takes effect only if it is set before the first table is made. Small
            // pages spread the rows over many of them.
            QStringList sql{"PRAGMA page_size = 1024", "CREATE TABLE t (v TEXT)"};
            // 200 rows of 100 characters come to about 20 KB of text, so the file is well beyond
            // the 8 KB that the check below asks for.
            for (int i = 0; i < 200; ++i) sql << QStringLiteral("INSERT INTO t VALUES ('%1')").arg(QString(100, QChar('a' + i % 26)));
            db_fixture::runSql(folder.file(), sql);
            QFile f(folder.file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
            QVERIFY(bytes.size() > 8 * 1024);
            // Bytes 3072 to 3271 are overwritten. The file header at the very start stays whole,
            // so the file still looks like a database and the damage shows only deeper in.
            for (int i = 3 * 1024; i < 3 * 1024 + 200; ++i) bytes[i] = char(0xA5);  // inside the third page
        }
        {
            // The block closes the file before the provider opens it, so all bytes have left the
            // buffer of QFile by then.
            QFile f(folder.file());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        // Installed before the opening, because the notice may come while the database is being
        // opened.
        NoticeRecorder notices;
        user_notice::install(&notices);
        Global::logger().clear();
        auto db = awaitTask(database_provider::database());
        QCOMPARE(awaitTask(db->version()), database_provider::kSchemaVersion);
        QCOMPARE(awaitTask(Job::getAll()).size(), 0);
        // An insert shows that the new file can be written and not only read; the row also marks
        // the file for the second opening below.
        Job job;
        job.title.set("after");
        awaitTask(Job::insert(job));

        const QStringList aside = QDir(folder.path()).entryList({"tidewell.db.damaged.bak.*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression(R"(^tidewell\.db\.damaged\.bak\.\d{8}-\d{6}$)").match(aside.first()).hasMatch());
        QFile kept(folder.path() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte: the damaged file is kept as it was found, with no attempt to
        // repair it first.
        QCOMPARE(kept.readAll(), bytes);
        bool warned = false;
        for (const LogLine& line : Global::logger().lines())
            warned |= line.level == LogLevel::warning && line.message.contains(aside.first());
        QVERIFY(warned);
        // The version query, the read and the insert all came after the damage was found, yet
        // there is one message, and it names the kept file.
        QCOMPARE(notices.storage.size(), 1);
        QVERIFY2(notices.storage.first().contains(aside.first()), qPrintable(notices.storage.first()));

        // The new file is sound: opened again, nothing is moved and nobody is told.
        awaitTask(database_provider::resetForTests());
        // One row means that this is the file made above, opened again: a further new file would
        // be empty.
        QCOMPARE(awaitTask(Job::getAll()).size(), 1);
        QCOMPARE(QDir(folder.path()).entryList({"tidewell.db.damaged.bak.*"}, QDir::Files).size(), 1);
        QCOMPARE(notices.storage.size(), 1);
        // The recorder is a local of this test, so it is taken out before it is destroyed.
        user_notice::install(nullptr);
    }

    // A sound SQLite file whose tables are not those of its version: tables that are missing are made (what
    // the others hold stays); a table that lacks columns, or a file that cannot be upgraded, is kept aside like
    // a damaged one and the user is told. No later call meets "no such table".
    void aFileWithoutItsTablesIsMendedOrKeptAside_data() {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<bool>("keptAside");
        // With the current number in the file neither creation nor an upgrade is due, so missing
        // tables come to light only if the provider looks for them.
        const QString current = QStringLiteral("PRAGMA user_version = %1").arg(database_provider::kSchemaVersion);
        QTest::newRow("current version without any table") << QStringList{current} << false;
        QStringList noJobs{current};
        // Starts at 1 to leave out the first statement, the one for the job table, and makes the
        // rest exactly as a new file would have it.
        for (qsizetype i = 1; i < database_provider::initialScript.size(); ++i) noJobs << database_provider::initialScript[i];
        // This row has to survive, as proof that the file was mended in place and not replaced.
        noJobs << "INSERT INTO history (jobId, status) VALUES (7, 'kept')";
        QTest::newRow("current version without the job table") << noJobs << false;
        QStringList otherJobs = noJobs;
        // The table has the right name but lacks columns, so making missing tables is not enough
        // and the file has to go aside.
        otherJobs << "CREATE TABLE job (id INTEGER PRIMARY KEY, name TEXT)";
        QTest::newRow("current version with a job table of other columns") << otherJobs << true;
        // The upgrade from version 3 needs tables that this file does not have, so it cannot be
        // carried out.
        QTest::newRow("version 3 without tables") << QStringList{"PRAGMA user_version = 3", "CREATE TABLE t (v)"} << true;
    }
    void aFileWithoutItsTablesIsMendedOrKeptAside() {
        QFETCH(QStringList, sql);
        QFETCH(bool, keptAside);
        db_fixture::Folder folder;
        db_fixture::runSql(folder.file(), sql);
        NoticeRecorder notices;
        user_notice::install(&notices);
        Global::logger().clear();
        // Even the first call has to succeed: the mending or the replacement happens within the
        // opening, before the query runs.
        QCOMPARE(awaitTask(Job::getAll()).size(), 0);
        Job job;
        job.title.set("after");
        awaitTask(Job::insert(job));
        QCOMPARE(awaitTask(Job::getAll()).size(), 1);
        // Whichever way was taken, the result has the columns of a new file, in the same order.
        for (const QString& t : kTables) QCOMPARE(columnsOf(folder.file(), t), freshColumns[t]);
        const QStringList aside = QDir(folder.path()).entryList({"tidewell.db.damaged.bak.*"}, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        QCOMPARE(notices.storage.size(), keptAside ? 1 : 0);
        if (!keptAside) {
            QVERIFY(logged("The database lacked the table job: it was made"));
            // Tells the two mended cases apart: the file without tables has a single statement,
            // while the one without job has the script and the history row as well.
            if (sql.size() > 2)
                QCOMPARE(selectAll(folder.file(), "SELECT status FROM history"), QList<QStringList>{{"kept"}});
        }
        // Only lines of level error count; the same words at another level would not fail the
        // test.
        for (const LogLine& line : Global::logger().lines())
            QVERIFY2(line.level != LogLevel::error || !line.message.contains("no such table"), qPrintable(line.message));
        user_notice::install(nullptr);
    }

    // The database is for this user only: a new file and the folders made for it, and a file that an older
    // release left readable to others.
    void theFileIsForThisUserOnly() {
        db_fixture::Folder folder;
        // Neither home nor Documents exists yet, so the provider has to make both and the mode of
        // each can be checked.
        const QString documents = folder.path() + "/home/Documents";
        const QString file = documents + "/tidewell.db";
        // Has to come before the first use of the database, as an open handle would still belong
        // to the folder of before.
        database_provider::setDatabaseFolderForTests(documents);
        Job job;
        job.title.set("private");
        awaitTask(Job::insert(job));
        // The parent is checked as well as the folder itself: making a path in one go must not
        // leave the upper folder with wider rights.
        QCOMPARE(modeOf(folder.path() + "/home"), 0700);
        QCOMPARE(modeOf(documents), 0700);
        QCOMPARE(modeOf(file), 0600);

        // Closes the shared handle, so that the next call opens the file again and comes upon the
        // wider mode set here.
        awaitTask(database_provider::resetForTests());
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        QCOMPARE(awaitTask(Job::getAll()).size(), 1);
        QCOMPARE(modeOf(file), 0600);
    }

    // Another program (the main instance, a further window) writing at the same time: the call waits for it.
    void waitsForAnotherProgramsWrite() {
        db_fixture::Folder folder;
        // Opens the file once, so that the job table is there for the second connection to write
        // to.
        awaitTask(database_provider::database());
        // A connection with a name of its own is separate from that of the provider, and SQLite
        // keeps the two apart by its locks as it would two programs.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-process");
        other.setDatabaseName(folder.file());
        QVERIFY(other.open());
        QSqlQuery q(other);
        // IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at the first
        // write.
        QVERIFY(q.exec("BEGIN IMMEDIATE"));
        QVERIFY(q.exec("INSERT INTO job (title) VALUES ('from the other one')"));
        // The commit runs in the event loop of this thread, so the insert has to wait without
        // blocking that loop. If it blocked it, the lock would never be given up in time.
        QTimer::singleShot(400, [&] { QSqlQuery(other).exec("COMMIT"); });
        Job job;
        job.title.set("mine");
        QElapsedTimer clock;
        clock.start();
        awaitTask(Job::insert(job));
        // 300 and not 400, because the timer is a coarse one that may fire a little early and the
        // clock is started after it.
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(awaitTask(Job::getAll()).size(), 2);
        // The query and the handle have to be let go before removeDatabase, which expects that
        // nothing uses the connection any more.
        q = QSqlQuery();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other-process");
    }

    // Reading a row: every column present sets its field, converted to the field's type.
    void recordReadConversions_data() {
        // The alias in each SELECT is the name of a Job column, so a single made-up value goes
        // through the conversion of that field without a stored row.
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("expected");  // Job::toString of the record read
        QTest::newRow("text to integer") << "SELECT '42' AS id" << "id: 42";
        QTest::newRow("text with blanks to integer") << "SELECT ' 7 ' AS id" << "id: 7";
        // Halves go away from zero: 2.5 gives 3 and, in the next row, -2.5 gives -3.
        QTest::newRow("real rounds to integer") << "SELECT 2.5 AS id" << "id: 3";
        QTest::newRow("negative real rounds") << "SELECT -2.5 AS id" << "id: -3";
        // A value that cannot be converted leaves the field unset, while NULL sets it to null. The
        // difference matters when writing, where an unset field is left out and a null one is
        // stored.
        QTest::newRow("text not a number leaves unset") << "SELECT 'abc' AS id" << "id: <unset>";
        QTest::newRow("blob not a number leaves unset") << "SELECT x'00ff' AS id" << "id: <unset>";
        QTest::newRow("null sets null") << "SELECT NULL AS id" << "id: null";
        QTest::newRow("missing column stays unset") << "SELECT 1 AS other" << "id: <unset>";
        QTest::newRow("integer to text") << "SELECT 5 AS title" << "title: 5";
        QTest::newRow("real to text") << "SELECT 1.5 AS title" << "title: 1.5";
        // A whole real keeps its fraction, so the text differs from that of the integer 2.
        QTest::newRow("whole real to text") << "SELECT 2.0 AS title" << "title: 2.0";
        QTest::newRow("text stays text") << "SELECT 'x y' AS title" << "title: x y";
        // The text is read as a real first and then rounded, so 3.6 becomes 4 and is not cut to 3.
        QTest::newRow("real text to integer") << "SELECT '3.6' AS type" << "type: 4";
    }
    void recordReadConversions() {
        QFETCH(QString, select);
        QFETCH(QString, expected);
        db_fixture::Folder folder;
        auto db = awaitTask(database_provider::database());
        const QList<DbRow> rows = awaitTask(db->rawQuery(select));
        const Job job = db_record::fromRow<Job>(rows.first());
        QVERIFY2(job.toString().contains(expected), qPrintable(job.toString()));
    }

    void flagConversions_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");  // -1 unset, 0 false, 1 true
        QTest::newRow("0") << QVariant(qint64(0)) << 0;
        QTest::newRow("1") << QVariant(qint64(1)) << 1;
        // Any number but zero counts as true; for text, case is ignored but only known words are
        // taken, so "yes" leaves the flag unset.
        QTest::newRow("7") << QVariant(qint64(7)) << 1;
        QTest::newRow("0.0") << QVariant(0.0) << 0;
        QTest::newRow("text true") << QVariant("true") << 1;
        QTest::newRow("text FALSE") << QVariant("FALSE") << 0;
        QTest::newRow("text 0") << QVariant("0") << 0;
        QTest::newRow("text yes") << QVariant("yes") << -1;
    }
    void flagConversions() {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        DbField<bool> flag("visible");
        flag.readVariant(value);
        QCOMPARE(flag.isSet(), expected != -1);
        // The value is looked at only when one is expected, since an unset flag has none to
        // dereference.
        if (expected != -1) QCOMPARE(*flag.value(), expected == 1);
        DbField<qint64> number("n");
        number.readVariant(QVariant(true));
        QCOMPARE(number.value(), std::optional<qint64>(1));
        // A flag is written as the integer 0 or 1, in line with the INTEGER type of the column.
        DbField<bool> stored("visible");
        stored.set(false);
        QCOMPARE(stored.toVariant(), QVariant(qint64(0)));
    }

    // Writing: set fields only; NULL for a field set to null.
    void writesSetFieldsOnly() {
        db_fixture::Folder folder;
        Job job;
        job.title.set("first");
        job.dstPath.set("d");
        const qint64 id = awaitTask(Job::insert(job));
        // The type was never set, so it is not part of the insert and the column holds NULL.
        QCOMPARE(selectAll(folder.file(), "SELECT title, type, dstPath FROM job"), (QList<QStringList>{{"first", "NULL", "d"}}));

        // The id picks the row and is the only link to it. The title is unset here and stays
        // "first", while dstPath is set to null and so is cleared.
        Job change;
        change.id.set(id);
        change.type.set(8);
        change.dstPath.setNull();
        awaitTask(Job::update(change));
        QCOMPARE(selectAll(folder.file(), "SELECT title, type, dstPath FROM job"), (QList<QStringList>{{"first", "8", "NULL"}}));

        // An insert with the id of a stored row replaces it whole.
        Job replacement;
        // Unlike the update, columns that this record leaves unset are lost: title and type come
        // back as NULL.
        replacement.id.set(id);
        replacement.srcPath.set("s");
        QCOMPARE(awaitTask(Job::insert(replacement)), id);
        QCOMPARE(selectAll(folder.file(), "SELECT title, type, srcPath FROM job"), (QList<QStringList>{{"NULL", "NULL", "s"}}));
    }

    // Values are bound, never spliced: quotes and SQL in values are stored as they are.
    void valuesAreBound() {
        db_fixture::Folder folder;
        Job job;
        // Put straight into the statement, the quote would end the text and the rest would run as
        // SQL.
        job.title.set("x'); DROP TABLE job; --");
        awaitTask(Job::insert(job));
        // False means taken: the name was stored letter for letter and is found by the same text.
        QCOMPARE(awaitTask(Job::isJobNameUnique("x'); DROP TABLE job; --", std::nullopt)), false);
        // Put straight into the condition, this old name would match all rows and the job would
        // now be called "b". Bound, it matches none and the connection stays NULL.
        awaitTask(Job::updateConnectionName("a' OR '1'='1", "b"));
        QCOMPARE(awaitTask(Job::getAll()).first().connectionName.isNull(), true);
    }
};

// Runs on a QCoreApplication, so no display is needed but timers and the event loop work.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
