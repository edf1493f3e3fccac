// Decoding and copying the engine's mount options, and the controller that keeps the last good set.
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/mount_controller.h"
#include "model/mount_options.h"
#include "support/await_task.h"
#include "support/stub_engine.h"

using namespace test_support;

namespace {
// Holds one full set of options that decodes without error. The tests below take a fresh copy and
// change or remove a single key, so a failure points at that key.
Json sampleOptions() {
    return parseJson(QByteArrayLiteral(R"({
        "main": {"Transfers": 4},
        "mount": {"AllowOther": false, "VolumeName": "vol", "NetworkMode": true},
        "vfs": {"ReadOnly": false, "DirCacheTime": 300000000000, "CacheMode": 2, "CacheMaxAge": 3600000000000,
                "CacheMaxSize": -1, "DirPerms": 511, "FilePerms": 438},
        "mountTypes": ["mount", "cmount"]})"));
}
}  // namespace

// The decoding and copying tests call MountOptions directly on JSON. The last three go through
// MountController::instance(), which fetches from whichever StubEngine was selected last, so they
// must call select() before they start a fetch.
class TestMountOptions : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The controller outlives a single test. Without this reset, the checks that state()
        // starts out null would see options loaded by an earlier test.
        app_wiring::resetForTests();
    }

    void decodes() {
        const MountOptions o = MountOptions::fromJson(sampleOptions());
        QCOMPARE(o.mount.volumeName, QStringLiteral("vol"));
        QVERIFY(o.mount.networkMode);
        QCOMPARE(o.mount.volumeNameText->text(), QStringLiteral("vol"));
        // 300000000000 does not fit in 32 bits, so this check also fails if the value is narrowed
        // on its way through the decoder.
        QCOMPARE(o.vfs.dirCacheTime, 300000000000LL);
        // The sample holds the number 2, which is decoded to the name at index 2 of the cacheModes
        // list checked below: off, minimal, writes, full.
        QCOMPARE(o.vfs.cacheMode, QStringLiteral("writes"));
        QCOMPARE(o.vfs.cacheMaxSizeText->text(), QStringLiteral("-1"));
        QCOMPARE(o.vfs.filePermsText->text(), QStringLiteral("438"));
        QCOMPARE(o.mountTypes, (QStringList{"mount", "cmount"}));
        QCOMPARE(o.cacheModes, (QStringList{"off", "minimal", "writes", "full"}));
        // The selection is not part of the engine's reply, so a freshly decoded set has none.
        QCOMPARE(o.selectedMountType, QString());
    }

    void cacheMode_data() {
        // The values are raw JSON text, so a row can tell a number, a quoted text, null and a
        // boolean apart.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("mode");
        QTest::newRow("0") << QByteArray("0") << "off";
        QTest::newRow("1") << QByteArray("1") << "minimal";
        QTest::newRow("3") << QByteArray("3") << "full";
        // An integer outside 0 to 3 has no name in the list and falls back to "writes" instead of
        // failing.
        QTest::newRow("7") << QByteArray("7") << "writes";
        QTest::newRow("-1") << QByteArray("-1") << "writes";
        QTest::newRow("2.0") << QByteArray("2.0") << "writes";
        QTest::newRow("text") << QByteArray(R"("full")") << "full";
        // Text is taken over as it is, without a check against the known modes.
        QTest::newRow("bogus text") << QByteArray(R"("bogus")") << "bogus";
        QTest::newRow("null") << QByteArray("null") << "writes";
        QTest::newRow("true") << QByteArray("true") << "writes";
    }
    void cacheMode() {
        QFETCH(QByteArray, value);
        QFETCH(QString, mode);
        Json j = sampleOptions();
        j["vfs"]["CacheMode"] = parseJson(value);
        QCOMPARE(MountOptions::fromJson(j).vfs.cacheMode, mode);
        // A missing key is treated like null: it falls back to "writes" and raises nothing.
        j["vfs"].erase("CacheMode");
        QCOMPARE(MountOptions::fromJson(j).vfs.cacheMode, QStringLiteral("writes"));
    }

    void badSets_data() {
        // An empty block means that the key sits at the top level of the JSON and not inside
        // "mount" or "vfs".
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");  // empty: remove the key
        QTest::newRow("AllowOther missing") << "mount" << "AllowOther" << QByteArray();
        QTest::newRow("VolumeName a number") << "mount" << "VolumeName" << QByteArray("1");
        // 511.0 equals the valid 511 but is a JSON floating-point number, and a permission is
        // accepted only as an integer.
        QTest::newRow("DirPerms 511.0") << "vfs" << "DirPerms" << QByteArray("511.0");
        QTest::newRow("ReadOnly missing") << "vfs" << "ReadOnly" << QByteArray();
        QTest::newRow("no mount types") << "" << "mountTypes" << QByteArray();
        QTest::newRow("mount type not a text") << "" << "mountTypes" << QByteArray("[1]");
        QTest::newRow("no vfs") << "" << "vfs" << QByteArray();
    }
    void badSets() {
        QFETCH(QString, block);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        Json j = sampleOptions();
        // This must be a reference: with a copy the edit would never reach j, and the unchanged
        // sample would decode without an exception.
        Json& target = block.isEmpty() ? j : j[toStd(block)];
        if (value.isEmpty()) target.erase(toStd(key));
        else target[toStd(key)] = parseJson(value);
        // A missing key has to raise the same type_error as a wrong type. A lookup with at() would
        // raise out_of_range for it, which is not a type_error and fails this check.
        QVERIFY_THROWS_EXCEPTION(Json::type_error, MountOptions::fromJson(j));
    }

    void networkModeNullOrMissingIsFalse() {
        Json j = sampleOptions();
        // NetworkMode may be absent or null, unlike AllowOther in the same block, whose absence
        // raises in badSets.
        j["mount"]["NetworkMode"] = nullptr;
        QVERIFY(!MountOptions::fromJson(j).mount.networkMode);
        j["mount"].erase("NetworkMode");
        QVERIFY(!MountOptions::fromJson(j).mount.networkMode);
    }

    void copiesShareNothing() {
        MountOptions source = MountOptions::fromJson(sampleOptions());
        // Both selections and one edited text are set on the source to show that a copy starts
        // without them.
        source.selectedMountType = QStringLiteral("cmount");
        source.selectedCacheMode = QStringLiteral("full");
        source.vfs.dirPermsText->setText(QStringLiteral("700"));
        MountOptions copy = MountOptions::copy(source);
        QCOMPARE(copy.selectedMountType, QString());
        QCOMPARE(copy.selectedCacheMode, QString());
        QCOMPARE(copy.vfs.dirPermsText->text(), QStringLiteral("511"));  // from the value, not the edited text
        // From here the copy is changed and the source checked. A text object or list shared
        // between the two would show the new content in both.
        copy.vfs.cacheMaxAgeText->setText(QStringLiteral("1"));
        copy.mount.volumeNameText->setText(QStringLiteral("other"));
        copy.mountTypes << QStringLiteral("mount2");
        QCOMPARE(source.vfs.cacheMaxAgeText->text(), QStringLiteral("3600000000000"));
        QCOMPARE(source.mount.volumeNameText->text(), QStringLiteral("vol"));
        QCOMPARE(source.mountTypes.size(), 2);
        // dispose() empties the copy's text pointers; the source's own ones must survive it.
        copy.dispose();
        QVERIFY(!copy.vfs.filePermsText && !copy.mount.volumeNameText);
        QVERIFY(source.vfs.filePermsText);
    }

    void controllerKeepsTheLastGoodSet() {
        StubEngine first;
        StubEngine second;
        first.on("options/get", StubResponse{.body = QByteArray::fromStdString(sampleOptions().dump())});
        first.on("mount/types", StubResponse{.body = R"({"mountTypes":["mount"]})"});
        second.on("options/get", StubResponse{.status = 500});
        MountController& controller = MountController::instance();
        QVERIFY(!controller.state());
        first.select();
        awaitTask(controller.init());
        QVERIFY(controller.state());
        // The sample's own list is "mount" and "cmount", so the single "mount" shows that the
        // reply to mount/types decides the final list.
        QCOMPARE(controller.state()->mountTypes, QStringList{"mount"});
        // Another engine whose fetch fails leaves the first engine's options.
        second.select();
        // A refused request ends the task normally, so awaitTask does not throw here; only a reply
        // that cannot be decoded raises, as the next test shows.
        awaitTask(controller.fetchMountOptions());
        QCOMPARE(controller.state()->mount.volumeName, QStringLiteral("vol"));
    }

    void undecodableSetRaisesAndKeepsTheCurrentOne() {
        StubEngine stub;
        stub.select();
        stub.on("options/get", StubResponse{.body = QByteArray::fromStdString(sampleOptions().dump())});
        stub.on("mount/types", StubResponse{.body = R"({"mountTypes":["mount"]})"});
        awaitTask(MountController::instance().fetchMountOptions());
        stub.on("options/get", StubResponse{.body = R"({"mount":{}})"});
        // The exception travels through the coroutine to the caller that awaits it. The stored set
        // may be replaced only after decoding has succeeded, or the check below would find it
        // damaged.
        QVERIFY_THROWS_EXCEPTION(Json::type_error, awaitTask(MountController::instance().fetchMountOptions()));
        QCOMPARE(MountController::instance().state()->mountTypes, QStringList{"mount"});
    }

    // A reply that comes after another engine was selected is dropped.
    void replyForAnEngineNoLongerSelectedIsDropped() {
        StubEngine slow;
        StubEngine other;
        slow.on("options/get", StubResponse{.body = QByteArray::fromStdString(sampleOptions().dump()), .headDelayMs = 400});
        slow.on("mount/types", StubResponse{.body = R"({"mountTypes":["mount"]})"});
        slow.select();
        QCoro::Task<void> fetch = MountController::instance().fetchMountOptions();
        // The switch must come after the request has reached the slow engine and before its reply,
        // which is held back for 400 ms. Selecting earlier would not test a late reply.
        QVERIFY(waitUntil([&] { return !slow.requestsTo("options/get").isEmpty(); }));
        other.select();
        awaitTask(std::move(fetch));
        // Nothing was loaded since init(), so a null state proves that the late reply was not
        // stored.
        QVERIFY(!MountController::instance().state());
    }
};

QTEST_GUILESS_MAIN(TestMountOptions)
#include "test_mount_options.moc"
