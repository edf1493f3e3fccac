// Saved jobs: the operations on the job table.
#include <QStandardPaths>
#include <QTest>

#include "db/job.h"
#include "support/await_task.h"
#include "support/db_fixture.h"

using namespace test_support;

namespace {
// Without an id the field stays unset and the database gives one at the insert; with an id the
// test can name the row beforehand.
Job makeJob(const QString& title, std::optional<qint64> id = std::nullopt) {
    Job j;
    if (id) j.id.set(*id);
    j.title.set(title);
    return j;
}
// Gives back the id of the stored row and waits until the insert is done, so the next line can
// rely on it.
qint64 store(Job j) { return awaitTask(Job::insert(std::move(j))); }
}  // namespace

// Each test, and each row of its data, starts on an empty folder from init(), so fixed ids such as
// 5 and 6 cannot meet rows of another run.
class TestJob : public QObject {
    Q_OBJECT
    std::unique_ptr<db_fixture::Folder> folder;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { folder = std::make_unique<db_fixture::Folder>(); }
    // Called after a failed test as well, so the folder goes before the next init().
    void cleanup() { folder.reset(); }

    // An unknown id is no error: the caller gets a record with no field set and has to look at
    // id.isSet() to tell.
    void getOfAMissingIdIsAnEmptyJob() {
        const Job j = awaitTask(Job::get(404));
        QVERIFY(!j.id.isSet());
        QVERIFY(!j.title.isSet());
        QCOMPARE(j.toString(), QString("Job{id: id: <unset>, title: title: <unset>, type: type: <unset>, lastUpdated: "
                                       "lastUpdated: <unset>, created: created: <unset>}"));
    }

    void storedJobReadsBack() {
        Job j = makeJob("Photos");
        j.type.set(Job::kTypeBisync);
        j.configJson.set(R"({"createEmptyDir":true})");
        // isChildJob holds text and not a flag, so it is set to the word "false".
        j.isChildJob.set("false");
        j.parentId.setNull();
        const qint64 id = store(j);
        const Job back = awaitTask(Job::get(id));
        QCOMPARE(back.id.value(), std::optional<qint64>(id));
        QCOMPARE(back.type.value(), std::optional<qint64>(8));
        QCOMPARE(back.configJson.value(), j.configJson.value());
        // Set and null at once: a stored NULL is told from a column that was not read at all.
        QVERIFY(back.parentId.isSet() && back.parentId.isNull());
        const Json json = back.toJson();
        // All 15 columns are there, even those never set on j, because reading the row back sets
        // each of them, some to null. The first and last keys below pin the order to that of the
        // table.
        QCOMPARE(json.size(), std::size_t(15));
        QCOMPARE(json.begin().key(), std::string("id"));
        QVERIFY(json["title"] == "Photos");
        QVERIFY(json["type"] == 8);
        QVERIFY(json["connectionName"].is_null());
        QCOMPARE((--json.end()).key(), std::string("connectionName"));
    }

    void isJobNameUnique_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("id");  // -1: none
        QTest::addColumn<bool>("unique");
        QTest::newRow("own title") << "Backup" << qint64(5) << true;
        QTest::newRow("another job's title") << "Backup" << qint64(6) << false;
        QTest::newRow("taken, no id") << "Backup" << qint64(-1) << false;
        QTest::newRow("free, no id") << "Music" << qint64(-1) << true;
        QTest::newRow("free, with id") << "Music" << qint64(5) << true;
        // Job 7, a child of job 5, bears the same title. Neither the job itself nor its own child
        // may count against it.
        QTest::newRow("own child's title") << "Backup" << qint64(5) << true;
        // The title belongs to job 8, a child of job 6, so it is taken for job 5.
        QTest::newRow("another job's child") << "Lent" << qint64(5) << false;
        QTest::newRow("other capitalisation") << "backup" << qint64(-1) << true;
    }
    void isJobNameUnique() {
        QFETCH(QString, title);
        QFETCH(qint64, id);
        QFETCH(bool, unique);
        store(makeJob("Backup", 5));
        store(makeJob("Other", 6));
        Job own = makeJob("Backup", 7);
        own.isChildJob.set("true");
        // The parent is stored as text although ids are integers, so the lookup has to match "5"
        // with the id 5.
        own.parentId.set("5");
        store(own);
        Job lent = makeJob("Lent", 8);
        lent.isChildJob.set("true");
        lent.parentId.set("6");
        store(lent);
        // QFETCH needs a plain type, so -1 stands for no id and is turned into an empty optional
        // here.
        QCOMPARE(awaitTask(Job::isJobNameUnique(title, id < 0 ? std::nullopt : std::optional<qint64>(id))), unique);
    }

    void getChildJobs_data() {
        QTest::addColumn<QVariant>("list");  // null QVariant: NULL
        QTest::addColumn<QStringList>("titles");  // "-" for a job with no field set
        QTest::newRow("null") << QVariant() << QStringList{};
        QTest::newRow("empty text") << QVariant("") << QStringList{};
        QTest::newRow("empty list") << QVariant("[]") << QStringList{};
        // The result follows the list and not the ids: 9 comes before 3, and 77, which is not
        // stored, still takes its place as an empty job.
        QTest::newRow("in list order, missing id") << QVariant("[9,3,77]") << QStringList{"nine", "three", "-"};
        QTest::newRow("not JSON") << QVariant("[3,") << QStringList{};
        QTest::newRow("not a list") << QVariant(R"({"a":3})") << QStringList{};
        // One wrong entry spoils the whole list: the 3 alone would be found, yet nothing is
        // returned.
        QTest::newRow("not integers") << QVariant(R"([3,"9"])") << QStringList{};
    }
    void getChildJobs() {
        QFETCH(QVariant, list);
        QFETCH(QStringList, titles);
        store(makeJob("three", 3));
        store(makeJob("nine", 9));
        Job parent = makeJob("parent");
        // Keeps NULL in the column apart from an empty text; both have to give no children.
        if (list.isNull()) parent.anotherAddTargetList.setNull();
        else parent.anotherAddTargetList.set(list.toString());
        const QList<Job> children = awaitTask(Job::getChildJobs(parent));
        QStringList got;
        // The title is read only when the id is set, because an empty job has no value to
        // dereference.
        for (const Job& c : children) got << (c.id.isSet() ? *c.title.value() : QStringLiteral("-"));
        QCOMPARE(got, titles);
        QVERIFY(awaitTask(Job::getChildJobs(std::nullopt)).isEmpty());
    }

    void childJobsAndConnectionsChangeTheirRowsOnly() {
        auto child = [](const QString& title, const QString& parentId, const QString& isChild, const QString& conn) {
            Job j = makeJob(title);
            j.parentId.set(parentId);
            j.isChildJob.set(isChild);
            j.connectionName.set(conn);
            return j;
        };
        // Only "a" meets both conditions, the parent 12 and the mark as a child. "b" has the
        // parent but not the mark; "c" with 120 and "d" with 1 would go if the parent were
        // compared by a part of its text.
        store(child("a", "12", "true", "Office"));
        store(child("b", "12", "false", "Office"));
        store(child("c", "120", "true", "Home"));
        store(child("d", "1", "true", "Home"));
        awaitTask(Job::deleteChildJobs(12));
        QStringList left;
        for (const Job& j : awaitTask(Job::getAll())) left << *j.title.value();
        QCOMPARE(left, (QStringList{"b", "c", "d"}));

        // Renames both jobs of Home; the delete after it then takes "b", the last one left with
        // Office.
        awaitTask(Job::updateConnectionName("Home", "Cottage"));
        awaitTask(Job::deleteJobByConnectionName("Office"));
        QStringList rest;
        for (const Job& j : awaitTask(Job::getAll())) rest << *j.title.value() + "@" + *j.connectionName.value();
        QCOMPARE(rest, (QStringList{"c@Cottage", "d@Cottage"}));

        // The last job in the list is "d", as the names compared above show.
        const qint64 d = awaitTask(Job::getAll()).last().id.value().value();
        // Given as a number and stored as text, the form in which children are looked up.
        awaitTask(Job::updateParentId(d, 44));
        QCOMPARE(awaitTask(Job::get(d)).parentId.value(), std::optional<QString>("44"));
        awaitTask(Job::delete_(d));
        QCOMPARE(awaitTask(Job::getAll()).size(), 1);
    }

    // An edited job with two destinations saved again: new child rows in one transaction, their history
    // moved, the main row's other columns kept; a save that fails leaves every row as it was.
    void savingAJobWithItsDestinations() {
        const auto row = [](const QString& title, const QString& dst, bool child) {
            Job j = makeJob(title);
            j.dstPath.set(dst);
            j.isChildJob.set(child ? "true" : "false");
            // A fixed time long past, so that a value written anew at the second save would show.
            j.created.set("2020-01-01 10:00:00");
            return j;
        };
        // The second part is the id of the child row that this one takes over from; a new
        // destination has none.
        QList<JobChildSave> children{{row("Two", "/b", true), std::nullopt}, {row("Two", "/c", true), std::nullopt}};
        const qint64 mainId = awaitTask(Job::saveWithChildren(row("Two", "/a", false), children));
        const Job stored = awaitTask(Job::get(mainId));
        const QList<Job> kids = awaitTask(Job::getChildJobs(stored));
        QCOMPARE(kids.size(), 2);
        QCOMPARE(kids[0].dstPath.valueOr(""), QString("/b"));
        QCOMPARE(kids[1].parentId.valueOr(""), QString::number(mainId));
        // The list in the main row holds the new ids in the order of the destinations, for example
        // [2,3], so it can be written only once the children have their ids.
        QCOMPARE(stored.anotherAddTargetList.valueOr(""), QString("[%1,%2]").arg(*kids[0].id.value()).arg(*kids[1].id.value()));
        // One history row hangs on the first child and lastExecution is set behind the back of the
        // record, so both can be followed through the second save.
        db_fixture::runSql(folder->file(), {QString("INSERT INTO history (jobId, status) VALUES (%1, 'completed')").arg(*kids[0].id.value()),
                                            QString("UPDATE job SET lastExecution = 'then' WHERE id = %1").arg(mainId)});

        // Edited: the first destination stays (its history follows), the second is removed.
        Job edited = row("Two", "/a2", false);
        edited.id.set(mainId);
        // Left unset, the column is not written and keeps its first value; a set field would
        // overwrite it.
        edited.created.unset();
        // Names the old row of /b, which tells the save where to take the history from. /c is not
        // in the list and so is dropped.
        const qint64 again = awaitTask(Job::saveWithChildren(edited, {{row("Two", "/b", true), kids[0].id.value()}}));
        QCOMPARE(again, mainId);
        const Job back = awaitTask(Job::get(mainId));
        QCOMPARE(back.lastExecution.valueOr(""), QString("then"));
        QCOMPARE(back.created.valueOr(""), QString("2020-01-01 10:00:00"));
        QCOMPARE(back.dstPath.valueOr(""), QString("/a2"));
        const QList<Job> now = awaitTask(Job::getChildJobs(back));
        QCOMPARE(now.size(), 1);
        // The child is a new row even though its destination is the same, which is why the history
        // has to be moved to the new id.
        QVERIFY(*now[0].id.value() != *kids[0].id.value());
        QCOMPARE(db_fixture::selectAll(folder->file(), "SELECT jobId FROM history"),
                 QList<QStringList>{{QString::number(*now[0].id.value())}});
        // The main job and one child: the old rows of both /b and /c are gone.
        QCOMPARE(awaitTask(Job::getAll()).size(), 2);

        // A save of a job that is no longer stored changes nothing.
        Job gone = row("Two", "/x", false);
        // The id is set but no such row exists, so the save has to throw and must not store the
        // main row anew.
        gone.id.set(999);
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(Job::saveWithChildren(gone, {{row("Two", "/y", true), std::nullopt}})));
        // Still two rows: the child for /y was not left behind without a parent.
        QCOMPARE(awaitTask(Job::getAll()).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestJob)
#include "test_job.moc"
