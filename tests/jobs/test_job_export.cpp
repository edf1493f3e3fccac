// The job export file and its import: where an export is written, a round trip of a parent with its child
// jobs (twice, into one database), unique titles, links that the file cannot satisfy, times that the file
// lacks, and files whose failure stores nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "controller/job_util.h"
#include "db/job.h"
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

    // A parent "Nightly" with children "Nightly A" and "Nightly B", linked both ways.
    QList<Job> storeFamily() {
        Job parent = makeJob("Nightly");
        parent.id.set(awaitTask(Job::insert(parent)));
        QList<Job> out{parent};
        QStringList ids;
        for (const char* name : {"Nightly A", "Nightly B"}) {
            Job c = makeJob(name, true);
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
            const QList<Job> children = awaitTask(Job::getChildJobs(stored));
            QCOMPARE(children.size(), 2);
            QCOMPARE(children[0].title.value(), std::optional<QString>("Nightly A"));  // child titles unchanged
            for (const Job& c : children) QCOMPARE(c.parentId.value(), std::optional<QString>(QString::number(*stored.id.value())));
        }
        // Every original can still be saved under its own title.
        for (const Job& o : originals)
            QVERIFY(awaitTask(Job::isJobNameUnique(*o.title.value(), o.id.value())) || o.isChildJob.value() == "true");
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

    void failuresStoreNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{{");
        QTest::newRow("not an array") << QByteArray("{\"id\":1}");
        QTest::newRow("element not an object") << QByteArray("[{\"title\":\"ok\"}, 5]");
        QTest::newRow("id as text") << QByteArray("[{\"title\":\"ok\"}, {\"id\":\"7\",\"title\":\"bad\"}]");
        QTest::newRow("type as real") << QByteArray("[{\"title\":\"ok\"}, {\"type\":7.5}]");
        QTest::newRow("title as number") << QByteArray("[{\"title\":1}]");
        QTest::newRow("child list unreadable") << QByteArray("[{\"id\":1,\"title\":\"p\",\"anotherAddTargetList\":\"[x\"}]");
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
