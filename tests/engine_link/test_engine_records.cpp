// Decoding of the engine's replies into records: the reading rules (integer, strict integer, null, required
// keys, wrong types), value behaviour, the transfer speed, and real replies of a running engine.
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include "model/disk_usage.h"
#include "model/job_status.h"
#include "model/remote_about.h"
#include "model/remote_fs_info.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"

using namespace test_support;

namespace {
// The longest wait for a job of the real engine to reach a state.
constexpr int kEngineWaitMs = 30000;
// Lays out a RemoteFsInfo as JSON by hand, because the expected rows compare JSON. The view
// carries just the features and the hashes, so a row about another key can show its effect only
// through a failed decoding.
Json fsInfoView(const RemoteFsInfo& r) {
    Json j = Json::object();
    // Both keys start as null and are replaced when the optional holds a value. An absent list
    // therefore shows as null and an empty one as [], which the comparison keeps apart.
    j["features"] = nullptr;
    j["hashes"] = nullptr;
    if (r.features) {
        j["features"] = Json::object();
        // The flags are copied under their own names, so {"Copy":false} stays visible as a false
        // flag and is not dropped like a missing one.
        for (auto it = r.features->cbegin(); it != r.features->cend(); ++it) j["features"][toStd(it.key())] = it.value();
    }
    if (r.hashes) {
        j["hashes"] = Json::array();
        for (const auto& h : *r.hashes) j["hashes"].push_back(toStd(h));
    }
    return j;
}

// The decoded record written as JSON, for comparing with the expected keys.
Json decode(const QString& record, const Json& in) {
    // Picks the record type by the name in the data row, decodes the input and writes the result
    // back as JSON. An exception from fromJson passes straight through to decoding(), which
    // expects it for the "error" rows.
    if (record == "StatsItem") return StatsItem::fromJson(in).toJson();
    if (record == "TransferringItem") return TransferringItem::fromJson(in).toJson();
    if (record == "JobStatus") return JobStatus::fromJson(in).toJson();
    if (record == "TransferredItem") return TransferredItem::fromJson(in).toJson();
    if (record == "DiskUsage") return DiskUsage::fromJson(in).toJson();
    if (record == "RemoteAbout") {
        // The three counters are written out here by hand. The total is not among them, so a row
        // can check its reading only by making it fail.
        const RemoteAbout a = RemoteAbout::fromJson(in);
        return Json{{"free", a.free}, {"other", a.other}, {"used", a.used}};
    }
    if (record == "RemoteFsInfo") return fsInfoView(RemoteFsInfo::fromJson(in));
    // A misspelt record name in a row aborts the whole run instead of counting as a failed row.
    // qFatal does not return, so no value is needed after it.
    qFatal("unknown record %s", qPrintable(record));
}

// Does `actual` hold everything `want` holds (objects by their keys, arrays element by element)?
bool holds(const Json& actual, const Json& want) {
    // Extra keys in the actual object are accepted. For example, a wanted {"checks":4} is held by
    // a decoded record that also writes its other fields as null.
    if (want.is_object()) {
        if (!actual.is_object()) return false;
        // The key must be present even when the wanted value is null, so a record that left out an
        // absent field would not match a row that expects null. The values are compared by the
        // same rule, so nested objects may have extra keys too.
        for (const auto& [key, value] : want.items())
            if (!actual.contains(key) || !holds(actual[key], value)) return false;
        return true;
    }
    if (want.is_array()) {
        // Arrays must have the same length, unlike objects. Without this check an index below
        // want.size() could lie past the end of a shorter actual array.
        if (!actual.is_array() || actual.size() != want.size()) return false;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!holds(actual[i], want[i])) return false;
        return true;
    }
    // Plain values are compared as dumped text. The == of Json converts between integer and float
    // and would take 3 and 3.0 as equal, which would hide the number kind that some rows are
    // about.
    return dumpJson(actual) == dumpJson(want);
}

// Sets the two keys that TransferringItem::fromJson requires, so a list built from these items can
// go through toJson and be read back.
TransferringItem transferring(const QString& name, qint64 size) {
    TransferringItem t;
    t.name = name;
    t.size = size;
    return t;
}
}  // namespace

// Most tests here need no engine: they feed JSON text or filled-in records to the model types. The
// last one, realEngineReplies, starts an engine process and checks the same types against its
// answers. A function whose name ends in _data fills the table for the test of the same name,
// which then runs once per row.
class TestEngineRecords : public QObject {
    Q_OBJECT
private slots:
    // Each row: a record, the JSON it reads, and either the keys the decoded record must hold (a subset of
    // its JSON form) or "error" for a decoding that must fail.
    void decoding_data() {
        // The column names must match the QFETCH names in decoding(). The literals streamed into a
        // row are stored as QString, which is why the columns have that type.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // Absent fields are expected as explicit nulls, since holds() demands that a wanted key is
        // present.
        QTest::newRow("stats: empty object, all absent") << "StatsItem" << "{}"
            << R"({"bytes":null,"speed":null,"transferring":null,"transfers":null})";
        // The cut goes toward zero: -2.7 becomes -2, where rounding down would give -3.
        QTest::newRow("stats: integer cuts fraction") << "StatsItem" << R"({"bytes":1536.7,"eta":-2.7})"
            << R"({"bytes":1536,"eta":-2})";
        // A whole number is accepted for a real field and comes out as 3.0. The textual comparison
        // in holds() is what makes the difference between 3 and 3.0 count.
        QTest::newRow("stats: real takes an integer") << "StatsItem" << R"({"elapsedTime":3,"speed":12.5})"
            << R"({"elapsedTime":3.0,"speed":12.5})";
        QTest::newRow("stats: null is absent") << "StatsItem" << R"({"bytes":null,"fatalError":null})"
            << R"({"bytes":null,"fatalError":null})";
        // The row shows that an unknown key does not make the decoding fail. It does not show that
        // the key is gone from the output, because holds() ignores extra keys.
        QTest::newRow("stats: unknown keys ignored") << "StatsItem" << R"({"lastError":"x","checks":4})"
            << R"({"checks":4})";
        QTest::newRow("stats: text for an integer") << "StatsItem" << R"({"bytes":"12"})" << "error";
        QTest::newRow("stats: number for a flag") << "StatsItem" << R"({"fatalError":0})" << "error";
        QTest::newRow("stats: transferring is not a list") << "StatsItem" << R"({"transferring":{}})" << "error";
        QTest::newRow("stats: transferring element not an object") << "StatsItem" << R"({"transferring":[1]})" << "error";
        // One bad element fails the whole record: the first item is complete, yet no partial list
        // is returned.
        QTest::newRow("stats: transferring element without size") << "StatsItem"
            << R"({"transferring":[{"name":"a","size":1},{"name":"b"}]})" << "error";
        // Elements are compared index by index, so a changed order would fail here. The first item
        // also shows that a missing isWaiting reads as false, not as null.
        QTest::newRow("stats: transferring decoded in order") << "StatsItem"
            << R"({"transferring":[{"name":"a","size":1},{"name":"b","size":2,"isWaiting":true}]})"
            << R"({"transferring":[{"name":"a","size":1,"isWaiting":false},{"name":"b","size":2,"isWaiting":true}]})";
        // The size follows the same cutting rule as the counters of StatsItem, so 10.9 gives 10.
        // The group has no default and stays null.
        QTest::newRow("transferring: size is an integer") << "TransferringItem" << R"({"name":"a","size":10.9})"
            << R"({"size":10,"group":null,"isWaiting":false})";
        QTest::newRow("transferring: no name") << "TransferringItem" << R"({"size":1})" << "error";
        // Null counts as absent, so a required key that is present but null fails just like a
        // missing one.
        QTest::newRow("transferring: null name") << "TransferringItem" << R"({"name":null,"size":1})" << "error";
        QTest::newRow("job: id required") << "JobStatus" << R"({"finished":true})" << "error";
        // The output object is kept with its nested content. The duration is part of the input but
        // not of the expected keys, so this row only shows that it does no harm.
        QTest::newRow("job: fields and output") << "JobStatus"
            << R"({"id":7,"finished":true,"success":false,"error":"boom","output":{"b":1,"a":[2]},"duration":1.5})"
            << R"({"id":7,"startTime":null,"finished":true,"success":false,"error":"boom","output":{"b":1,"a":[2]}})";
        QTest::newRow("job: output not an object") << "JobStatus" << R"({"id":7,"output":[1]})" << "error";
        QTest::newRow("job: id as text") << "JobStatus" << R"({"id":"7"})" << "error";
        // The two times are accepted here but are not among the expected keys; speed() covers how
        // they are read. An empty error text stays an empty text and does not turn into null.
        QTest::newRow("transferred: all fields") << "TransferredItem"
            << R"({"name":"a.txt","size":5,"bytes":5,"checked":false,"error":"","group":"job/3",)"
               R"("started_at":"2026-12-15T07:00:00.5+01:00","completed_at":"2026-12-15T07:00:01+01:00"})"
            << R"({"error":"","name":"a.txt","size":5,"bytes":5,"checked":false,"group":"job/3"})";
        QTest::newRow("transferred: flag as text") << "TransferredItem" << R"({"checked":"false"})" << "error";
        QTest::newRow("du: counters") << "DiskUsage" << R"({"dir":"/x","info":{"Free":10,"Total":20}})"
            << R"({"dir":"/x","info":{"Free":10,"Total":20}})";
        // The counters of DiskUsage are strict: 1.5 is refused, where the bytes of StatsItem would
        // be cut to 1.
        QTest::newRow("du: counter with a fraction") << "DiskUsage" << R"({"dir":"/x","info":{"Free":1.5}})" << "error";
        QTest::newRow("du: 10.0 is not a strict integer") << "DiskUsage" << R"({"dir":"/x","info":{"Free":10.0}})" << "error";
        QTest::newRow("du: no dir") << "DiskUsage" << R"({"info":{}})" << "error";
        QTest::newRow("du: no info") << "DiskUsage" << R"({"dir":"/x"})" << "error";
        // RemoteAbout marks an unknown number with -1 instead of null, both for a missing key
        // (free) and for a null one (other).
        QTest::newRow("about: missing is -1") << "RemoteAbout" << R"({"used":7,"other":null})"
            << R"({"free":-1,"other":-1,"used":7})";
        // The total must have the right type even though decode() does not show it. A wrong total
        // fails the record although free is fine.
        QTest::newRow("about: total checked") << "RemoteAbout" << R"({"free":1,"total":"a lot"})" << "error";
        QTest::newRow("about: strict integer") << "RemoteAbout" << R"({"free":10.0})" << "error";
        // The value is a whole number, 1000, but JSON text with an exponent is parsed as a float,
        // and the strict rule looks at the kind of the number.
        QTest::newRow("about: exponent is not strict") << "RemoteAbout" << R"({"free":1e3})" << "error";
        // Name, Precision and MetadataInfo take part in the decoding but are missing from
        // fsInfoView, so their checks are the error rows further down.
        QTest::newRow("fsinfo: features and hashes") << "RemoteFsInfo"
            << R"({"Name":"r","Precision":1,"Features":{"PublicLink":true,"Copy":false},"Hashes":["md5","sha1"],)"
               R"("MetadataInfo":{"System":{"mtime":{"Help":"h","Type":"RFC 3339","Example":"x"}},"Help":"y"}})"
            << R"({"features":{"Copy":false,"PublicLink":true},"hashes":["md5","sha1"]})";
        QTest::newRow("fsinfo: nothing") << "RemoteFsInfo" << R"({"Features":null})"
            << R"({"features":null,"hashes":null})";
        QTest::newRow("fsinfo: feature not a flag") << "RemoteFsInfo" << R"({"Features":{"Copy":1}})" << "error";
        QTest::newRow("fsinfo: hash not a text") << "RemoteFsInfo" << R"({"Hashes":["md5",2]})" << "error";
        QTest::newRow("fsinfo: precision 1.0") << "RemoteFsInfo" << R"({"Precision":1.0})" << "error";
        QTest::newRow("fsinfo: root not a text") << "RemoteFsInfo" << R"({"Root":5})" << "error";
        QTest::newRow("fsinfo: metadata not an object") << "RemoteFsInfo" << R"({"MetadataInfo":"x"})" << "error";
        // The check reaches down to the single metadata items: System is a proper object here, and
        // the text stored under mtime is what fails.
        QTest::newRow("fsinfo: metadata item not an object") << "RemoteFsInfo"
            << R"({"MetadataInfo":{"System":{"mtime":"x"}}})" << "error";
        QTest::newRow("fsinfo: metadata item type not a text") << "RemoteFsInfo"
            << R"({"MetadataInfo":{"System":{"mtime":{"Type":5}}}})" << "error";
        // The outermost value is checked as well. An empty array is not taken as a record with all
        // fields absent.
        QTest::newRow("not an object") << "StatsItem" << "[]" << "error";
    }
    void decoding() {
        QFETCH(QString, record);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Parsing happens outside the exception check, so a typing mistake in a row's JSON cannot
        // pass as the expected decoding failure.
        const Json in = parseJson(input);
        if (expected == "error") {
            // Just Json::type_error counts. A missing required key must end in that type too,
            // although Json's own at() reports a missing key with out_of_range.
            QVERIFY_THROWS_EXCEPTION(Json::type_error, decode(record, in));
            return;
        }
        const Json out = decode(record, in);
        // The message prints the whole decoded record, so a failed row shows what was read instead
        // of a bare false.
        QVERIFY2(holds(out, parseJson(expected)), qPrintable(dumpJson(out)));
    }

    void strictIntegerRuleTellsTenFromTenPointZero() {
        // Both inputs have the same numeric value. The parser stores 10 as an integer and 10.0 as
        // a float, and that stored kind decides.
        QCOMPARE(RemoteAbout::fromJson(parseJson(QStringLiteral(R"({"free":10})"))).free, 10);
        QVERIFY_THROWS_EXCEPTION(Json::type_error, RemoteAbout::fromJson(parseJson(QStringLiteral(R"({"free":10.0})"))));
    }

    void emptyStatisticsEqualTheFailureRecord() {
        const StatsItem decoded = StatsItem::fromJson(Json::object());
        // Decoding an empty object must give the same value as default construction, so code may
        // compare a decoded record with StatsItem{}. The hashes must agree as well, or hashed
        // containers would miss the match.
        QCOMPARE(decoded, StatsItem{});
        QCOMPARE(decoded.hash(), StatsItem{}.hash());
        // A missing list stays absent and does not become an empty list; the next test shows that
        // the two are unequal.
        QVERIFY(!decoded.transferring().has_value());
    }

    void equalityAndHashFollowEveryField() {
        StatsItem a;
        a.bytes = 5;
        a.setTransferring(QList<TransferringItem>{transferring("x", 1), transferring("y", 2)});
        // Going through JSON gives a separate object with its own list, so the equality below
        // rests on content and not on shared data.
        StatsItem b = StatsItem::fromJson(a.toJson());
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        StatsItem reversed = a;
        // Same items, other order: the list is compared as a sequence. No check asks for different
        // hashes, since unequal values may share one.
        reversed.setTransferring(QList<TransferringItem>{transferring("y", 2), transferring("x", 1)});
        QVERIFY(a != reversed);
        StatsItem noList = a;
        noList.setTransferring(std::nullopt);
        QVERIFY(a != noList);
        StatsItem emptyList = a;
        emptyList.setTransferring(QList<TransferringItem>{});
        // No list and an empty list are different states and must not compare equal.
        QVERIFY(noList != emptyList);

        QSet<JobStatus> seen;
        const JobStatus j = JobStatus::fromJson(parseJson(QStringLiteral(R"({"id":3,"output":{"a":1}})")));
        seen.insert(j);
        // The looked-up record is rebuilt from JSON, so finding it needs both an equal hash and an
        // equal output object.
        QVERIFY(seen.contains(JobStatus::fromJson(j.toJson())));
        JobStatus other = j;
        // The id stays 3 and just the output changes, so this lookup fails only if the output
        // takes part in the comparison.
        other.setOutput(Json{{"a", 2}});
        QVERIFY(!seen.contains(other));
    }

    void textForms() {
        JobStatus j;
        j.id = 4;
        j.finished = true;
        // The whole text is fixed here, including the order of the fields and the word null for
        // unset ones. Adding or moving a field of JobStatus means changing this line.
        QCOMPARE(j.toString(), QStringLiteral("JobStatus(id: 4, startTime: null, endTime: null, finished: true, "
                                              "success: null, error: null, group: null, output: null)"));
        StatsItem s;
        // The integer is stored in a real field, which is why the text below must read 3.0.
        s.elapsedTime = 3;
        s.setTransferring(QList<TransferringItem>{transferring("a", 1)});
        QVERIFY(s.toString().startsWith(QStringLiteral("StatsItem(bytes: null, ")));
        QVERIFY(s.toString().contains(QStringLiteral("elapsedTime: 3.0")));
        QVERIFY(s.toString().contains(QStringLiteral("transferring: [TransferringItem(bytes: null, ")));
        // The class takes its folder and counters in the constructor, and the counters print as
        // name and value inside braces.
        const DiskUsage du(QStringLiteral("/d"), {{QStringLiteral("Free"), 9}});
        QCOMPARE(du.toString(), QStringLiteral("DiskUsage(dir: /d, info: {Free: 9})"));
    }

    void speed_data() {
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("speed");
        // 2048 bytes divided by 2 seconds gives 1024 bytes per second.
        QTest::newRow("2048 bytes in 2 s") << "2026-12-15T07:00:00Z" << "2026-12-15T07:00:02Z" << qint64(2048) << 1024.0;
        // Both times fall into millisecond 123, so the duration is 0. The expected speed is 0.0
        // instead of the result of a division by zero.
        QTest::newRow("same millisecond") << "2026-12-15T07:00:00.1231+00:00" << "2026-12-15T07:00:00.1239+00:00"
                                          << qint64(100) << 0.0;
        QTest::newRow("no bytes") << "2026-12-15T07:00:00Z" << "2026-12-15T07:00:09Z" << qint64(0) << 0.0;
        // 08:00 at +01:00 is 07:00 UTC, so the offsets cancel out. The end .750999999 is cut to
        // .750, leaving 500 ms, and 1000 bytes in 0.5 s give 2000. Rounding up to .751 would give
        // about 1996.
        QTest::newRow("engine's nanoseconds and offsets") << "2026-12-15T08:00:00.250000000+01:00"
                                                          << "2026-12-15T07:00:00.750999999Z" << qint64(1000) << 2000.0;
        // A negative duration gives 0.0, not a negative speed.
        QTest::newRow("completed before started") << "2026-12-15T07:00:02Z" << "2026-12-15T07:00:00Z" << qint64(5) << 0.0;
        QTest::newRow("unreadable time") << "yesterday" << "2026-12-15T07:00:00Z" << qint64(5) << 0.0;
    }
    void speed() {
        QFETCH(QString, started);
        QFETCH(QString, completed);
        QFETCH(qint64, bytes);
        QFETCH(double, speed);
        TransferredItem t;
        t.started_at = started;
        t.completed_at = completed;
        t.bytes = bytes;
        QCOMPARE(t.getSpeed(), speed);
        // The same record without its end time must give 0 as well, whatever the row's speed was.
        t.completed_at.reset();
        QCOMPARE(t.getSpeed(), 0.0);
    }

    // Replies of a real engine decode into the records.
    void realEngineReplies() {
        RcloneEngine engine;
        engine.start();
        const QString src = engine.dataDir() + QStringLiteral("/src");
        const QString dst = engine.dataDir() + QStringLiteral("/dst");
        // The file has a known size, 100000 bytes, which the statistics and the transfer entry
        // below must both report.
        RcloneEngine::writeFile(src + QStringLiteral("/a.bin"), QByteArray(100000, 'a'));
        const qint64 jobId =
            engine.startJob(QStringLiteral("sync/copy"), Json{{"srcFs", toStd(src)}, {"dstFs", toStd(dst)}});
        // Declared outside the polling function, which captures it by reference, so the last reply
        // is still there for the checks after the wait.
        JobStatus status;
        QVERIFY(waitUntil([&] {
            status = JobStatus::fromJson(engine.call(QStringLiteral("job/status"), Json{{"jobid", jobId}}).second);
            // An absent flag counts as not finished, so the wait goes on until the engine reports
            // true.
            return status.finished.value_or(false);
        }, kEngineWaitMs));
        QCOMPARE(status.id, jobId);
        // Finished says nothing about the outcome: a failed job ends as well, so success is
        // checked on its own.
        QCOMPARE(status.success, std::optional<bool>(true));
        QCOMPARE(status.group, std::optional<QString>(QStringLiteral("job/%1").arg(jobId)));
        QVERIFY(status.output().has_value());

        // The engine keeps statistics per group, and a job's group is named after its id. Asking
        // for this group limits the numbers to the one copy.
        const Json group{{"group", toStd(QStringLiteral("job/%1").arg(jobId))}};
        const StatsItem stats = StatsItem::fromJson(engine.call(QStringLiteral("core/stats"), group).second);
        QCOMPARE(stats.transfers, std::optional<qint64>(1));
        QCOMPARE(stats.bytes, std::optional<qint64>(100000));
        QVERIFY(stats.elapsedTime.has_value());

        const Json transferred = engine.call(QStringLiteral("core/transferred"), group).second;
        // The count is checked first because the next line reads element 0; a failed QCOMPARE
        // leaves the test function.
        QCOMPARE(transferred["transferred"].size(), std::size_t(1));
        const TransferredItem item = TransferredItem::fromJson(transferred["transferred"][0]);
        QCOMPARE(item.name, std::optional<QString>(QStringLiteral("a.bin")));
        QCOMPARE(item.size, std::optional<qint64>(100000));
        // Zero is allowed: a small local copy can start and end within the same millisecond, for
        // which getSpeed() returns 0.
        QVERIFY(item.getSpeed() >= 0);
        QVERIFY(item.started_at && item.completed_at);

        const RemoteFsInfo info = RemoteFsInfo::fromJson(engine.call(QStringLiteral("operations/fsinfo"), Json{{"fs", toStd(src)}}).second);
        QVERIFY(info.features.has_value());
        QVERIFY(info.hashes.has_value() && info.hashes->contains(QStringLiteral("md5")));

        const RemoteAbout about = RemoteAbout::fromJson(engine.call(QStringLiteral("operations/about"), Json{{"fs", toStd(src)}}).second);
        // This also rules out the -1 that would stand for a missing number.
        QVERIFY(about.free > 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEngineRecords)
#include "test_engine_records.moc"
