// The job export file and its import: where an export is written, a round trip of a parent with its child
// jobs (twice, into one database), unique titles, links that the file cannot satisfy, times that the file
// lacks, and files whose failure stores nothing.
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "controller/job_util.h"
#include "db/job.h"
#include "db/statement_count.h"
#include "model/global.h"
#include "support/await_task.h"
#include "support/db_fixture.h"

using namespace test_support;

namespace {
Job makeJob(const QString& title, bool child = false) {
    Job j;
    j.title.set(title);
    j.type.set(Job::kTypeSync);
    j.srcRemote.set("src:");
    j.dstRemote.set("dst:");
    j.configJson.set("{\"createEmptyDir\":true}");
    j.isChildJob.set(child ? "true" : "false");
    j.connectionName.set("Office");
    j.created.set("2026-01-02 03:04:05");
    j.lastUpdated.set("2026-01-02 03:04:05");
    return j;
}
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QString writeTemp(QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath("in.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}
QList<Job> byTitle(const QList<Job>& all, const QString& title) {
    QList<Job> out;
    for (const Job& j : all)
        if (j.title.value() == title) out << j;
    return out;
}
}  // namespace

class TestJobExport : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;
    QTemporaryDir dir;

    // A parent "Nightly" with two children, linked both ways; as the wizard saves them, the children carry
    // the parent's title and their own destinations.
    QList<Job> storeFamily() {
        Job parent = makeJob("Nightly");
        parent.lastExecution.set("2026-02-03 04:05:06");
        parent.id.set(awaitTask(Job::insert(parent)));
        QList<Job> out{parent};
        QStringList ids;
        for (const char* dst : {"a:", "b:"}) {
            Job c = makeJob("Nightly", true);
            c.dstRemote.set(dst);
            c.parentId.set(QString::number(*parent.id.value()));
            c.id.set(awaitTask(Job::insert(c)));
            ids << QString::number(*c.id.value());
            out << c;
        }
        Job link;
        link.id.set(*parent.id.value());
        link.anotherAddTargetList.set("[" + ids.join(",") + "]");
        awaitTask(Job::update(link));
        return awaitTask(Job::getAll());
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { folder = std::make_unique<db_fixture::Folder>(); }
    void cleanup() { folder.reset(); }

    void exportWritesIntoThePrivateTemporaryFolderOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "jobs.json" << "jobs.json";
        QTest::newRow("up a folder") << "../escape.json" << "escape.json";
        QTest::newRow("absolute") << "/tmp/elsewhere/abs.json" << "abs.json";
    }
    void exportWritesIntoThePrivateTemporaryFolderOnly() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        const QString path = job_util::exportJobsToTempFile({}, typed);
        QCOMPARE(path, QDir(Global::tempFolder()).filePath(written));
        QCOMPARE(read(path), QByteArray("[]"));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
        QFile::remove(path);
    }
    void exportReplacesALinkWithoutWritingThroughIt() {
        const QString target = dir.filePath("target.txt");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("keep");
        t.close();
        const QString path = QDir(Global::tempFolder()).filePath("linked.json");
        QVERIFY(QFile::link(target, path));
        QCOMPARE(job_util::exportJobsToTempFile({makeJob("x")}, "linked.json"), path);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(read(target), QByteArray("keep"));
        QFile::remove(path);
    }
    void defaultNameFromTheTime() {
        QCOMPARE(job_util::defaultExportName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89))),
                 QStringLiteral("rclone_jobs_2026-03-04_05-06-07-089.json"));
        const QString path = job_util::exportJobsToTempFile({});
        QVERIFY(QFileInfo(path).fileName().startsWith("rclone_jobs_"));
        QFile::remove(path);
    }

    // Export of a family, imported twice: two independent families with unique parent titles, children
    // linked to their own parent and listed only by it; the originals keep their titles.
    void roundTripTwice() {
        const QList<Job> originals = storeFamily();
        const QString path = job_util::exportJobsToTempFile(originals, "family.json");
        const Json file = parseJson(read(path));
        QCOMPARE(file.size(), size_t(3));
        QCOMPARE(file[0].size(), size_t(15));
        QVERIFY(file[0]["configJson"].is_string());
        QVERIFY(!read(path).contains('\n'));

        const QList<Job> first = awaitTask(job_util::importJobsFromFile(path));
        const QList<Job> second = awaitTask(job_util::importJobsFromFile(path));
        QFile::remove(path);
        for (const auto& [set, title] : {std::pair{first, QString("Nightly (1)")}, std::pair{second, QString("Nightly (2)")}}) {
            QCOMPARE(set.size(), 3);
            const Job stored = awaitTask(Job::get(*set[0].id.value()));
            QCOMPARE(stored.title.value(), std::optional<QString>(title));
            QCOMPARE(stored.connectionName.value(), std::optional<QString>("Office"));
            QCOMPARE(stored.created.value(), std::optional<QString>("2026-01-02 03:04:05"));
            // A run of the original is no run of the copy.
            QVERIFY(stored.lastExecution.isNull());
            const QList<Job> children = awaitTask(Job::getChildJobs(stored));
            QCOMPARE(children.size(), 2);
            QCOMPARE(children[0].dstRemote.value(), std::optional<QString>("a:"));
            for (const Job& c : children) {
                QCOMPARE(c.parentId.value(), std::optional<QString>(QString::number(*stored.id.value())));
                // A child shares its own parent's title, never the original's.
                QCOMPARE(c.title.value(), std::optional<QString>(title));
            }
            // Each copy can be saved under its title: only its own family bears it.
            QVERIFY(awaitTask(Job::isJobNameUnique(title, stored.id.value())));
        }
        // The original can still be saved under its own title.
        QVERIFY(awaitTask(Job::isJobNameUnique("Nightly", originals[0].id.value())));
        QVERIFY(!awaitTask(Job::isJobNameUnique("Nightly", std::nullopt)));
        QCOMPARE(awaitTask(Job::getAll()).size(), 9);
    }

    // Links that the file cannot satisfy are dropped; absent times become the import time.
    void unsatisfiedLinksAndMissingTimes() {
        const QByteArray text = "[{\"id\":5,\"title\":\"P\",\"type\":7,\"anotherAddTargetList\":\"[77,78]\",\"isChildJob\":\"false\"},"
                                "{\"id\":0,\"title\":\"Q\",\"isChildJob\":\"false\"},"
                                "{\"id\":6,\"title\":\"C\",\"isChildJob\":\"true\",\"parentId\":\"99\"}]";
        const QList<Job> stored = awaitTask(job_util::importJobsFromFile(writeTemp(dir, text)));
        QCOMPARE(stored.size(), 3);
        const QList<Job> all = awaitTask(Job::getAll());
        QVERIFY(byTitle(all, "P").first().anotherAddTargetList.isNull());
        QVERIFY(byTitle(all, "C").first().parentId.isNull());
        const QString created = byTitle(all, "Q").first().created.valueOr("");
        QVERIFY2(QDateTime::fromString(created, Qt::ISODateWithMs).isValid(), qPrintable(created));
    }

    // A shared file's schedule does not start deleting syncs here by itself: every imported schedule is off
    // (the rest of the document as it was), and the caller learns how many were on.
    void importedSchedulesAreOff() {
        const QByteArray text =
            "[{\"id\":1,\"title\":\"Every minute\",\"type\":7,\"isChildJob\":\"false\",\"anotherAddTargetList\":\"[2]\","
            "\"configJson\":\"{\\\"transfers\\\":4,\\\"enableScheduling\\\":true,\\\"minutes\\\":\\\"\\\"}\"},"
            "{\"id\":2,\"title\":\"Every minute\",\"type\":7,\"isChildJob\":\"true\",\"parentId\":\"1\","
            "\"configJson\":\"{\\\"enableScheduling\\\":true}\"},"
            "{\"id\":3,\"title\":\"Unscheduled\",\"isChildJob\":\"false\",\"configJson\":\"{\\\"enableScheduling\\\":false}\"}]";
        auto report = std::make_shared<job_util::ImportReport>();
        awaitTask(job_util::importJobsFromFile(writeTemp(dir, text), report));
        QCOMPARE(report->schedulesTurnedOff, 2);
        const QList<Job> all = awaitTask(Job::getAll());
        QCOMPARE(all.size(), 3);
        QCOMPARE(byTitle(all, "Every minute").first().configJson.value(),
                 std::optional<QString>("{\"transfers\":4,\"enableScheduling\":false,\"minutes\":\"\"}"));
        for (const Job& j : all) QVERIFY2(!j.configJson.valueOr("").contains("true"), qPrintable(j.configJson.valueOr("")));
    }

    // A child joins the family that names it in its child list and that it names as parent; any other child
    // is stored as a job of its own (no child mark, no parent), which the job manager lists among the jobs and
    // can delete, under a title of its own.
    void childrenJoinOnlyTheFamilyThatListsThem() {
        awaitTask(Job::insert(makeJob("Lonely")));
        const QByteArray text =
            "[{\"id\":2,\"title\":\"P\",\"isChildJob\":\"false\",\"anotherAddTargetList\":\"[4]\"},"
            "{\"id\":3,\"title\":\"P\",\"dstRemote\":\"three:\",\"isChildJob\":\"true\",\"parentId\":\"2\"},"
            "{\"id\":4,\"title\":\"P\",\"dstRemote\":\"four:\",\"isChildJob\":\"true\",\"parentId\":\"2\"},"
            "{\"id\":5,\"title\":\"Lonely\",\"isChildJob\":\"true\",\"parentId\":\"99\"}]";
        const QList<Job> stored = awaitTask(job_util::importJobsFromFile(writeTemp(dir, text)));
        QCOMPARE(stored.size(), 4);
        const Job parent = stored[0];
        const QList<Job> children = awaitTask(Job::getChildJobs(parent));
        QCOMPARE(children.size(), 1);
        QCOMPARE(children[0].dstRemote.value(), std::optional<QString>("four:"));
        const QList<Job> all = awaitTask(Job::getAll());
        int orphans = 0;
        for (const Job& j : all) {
            if (j.dstRemote.value() != std::optional<QString>("three:") && j.title.value() != std::optional<QString>("Lonely (1)"))
                continue;
            ++orphans;
            QVERIFY(j.parentId.isNull());
            QCOMPARE(j.isChildJob.value(), std::optional<QString>("false"));
        }
        QCOMPARE(orphans, 2);
        // The orphan does not take the title that "Lonely" is saved under.
        QCOMPARE(byTitle(all, "Lonely").size(), 1);
        QCOMPARE(byTitle(all, "Lonely (1)").size(), 1);
    }

    // A thousand jobs of one title into a table that bears it: each gets its own number, and the import's
    // work on the database grows with the jobs, not with the numbers tried (a search per candidate title
    // would run about half a million statements here).
    void manyJobsOfOneTitleImportFast() {
        awaitTask(Job::insert(makeJob("Same")));
        const int count = 1000;
        Json list = Json::array();
        for (int i = 1; i <= count; ++i) {
            Json j = Json::object();
            j["id"] = i;
            j["title"] = "Same";
            j["isChildJob"] = "false";
            list.push_back(j);
        }
        const QString path = writeTemp(dir, dumpJson(list).toUtf8());
        const quint64 before = db_stats::statementsRun();
        const QList<Job> stored = awaitTask(job_util::importJobsFromFile(path));
        const quint64 statements = db_stats::statementsRun() - before;
        QCOMPARE(stored.size(), count);
        QCOMPARE(stored.first().title.value(), std::optional<QString>("Same (1)"));
        QCOMPARE(stored.last().title.value(), std::optional<QString>("Same (1000)"));
        QSet<QString> titles;
        for (const Job& j : awaitTask(Job::getAll())) titles.insert(j.title.valueOr(""));
        QCOMPARE(titles.size(), count + 1);
        // One insert a job, with room for a second statement a job and a few for the transaction.
        QVERIFY2(statements <= quint64(2 * count + 10), qPrintable(QString::number(statements)));
    }

    void failuresStoreNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{{");
        QTest::newRow("not an array") << QByteArray("{\"id\":1}");
        QTest::newRow("element not an object") << QByteArray("[{\"title\":\"ok\"}, 5]");
        QTest::newRow("id as text") << QByteArray("[{\"title\":\"ok\"}, {\"id\":\"7\",\"title\":\"bad\"}]");
        QTest::newRow("type as real") << QByteArray("[{\"title\":\"ok\"}, {\"type\":7.5}]");
        QTest::newRow("title as number") << QByteArray("[{\"title\":1}]");
        QTest::newRow("child list unreadable") << QByteArray("[{\"id\":1,\"title\":\"p\",\"anotherAddTargetList\":\"[x\"}]");
        // One id for two jobs: a child could not tell which family it belongs to.
        QTest::newRow("two parents, one id")
            << QByteArray("[{\"id\":2,\"title\":\"a\",\"anotherAddTargetList\":\"[3]\"},{\"id\":2,\"title\":\"b\",\"anotherAddTargetList\":\"[4]\"},"
                          "{\"id\":3,\"isChildJob\":\"true\",\"parentId\":\"2\"},{\"id\":4,\"isChildJob\":\"true\",\"parentId\":\"2\"}]");
        QTest::newRow("a parent and a child, one id")
            << QByteArray("[{\"id\":2,\"title\":\"a\"},{\"id\":2,\"isChildJob\":\"true\",\"parentId\":\"2\"}]");
    }
    void failuresStoreNothing() {
        QFETCH(QByteArray, text);
        bool failed = false;
        try {
            awaitTask(job_util::importJobsFromFile(writeTemp(dir, text)));
        } catch (const job_util::ImportError& e) {
            failed = QString::fromUtf8(e.what()).size() > 0;
        }
        QVERIFY(failed);
        QCOMPARE(awaitTask(Job::getAll()).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestJobExport)
#include "test_job_export.moc"
