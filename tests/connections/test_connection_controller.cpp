// Connections: reading and writing the record, the selection steps against a real engine, adding, editing and
// removing, the internal connection, the stored form in the encrypted store (also across a process restart),
// the move from the plain store of earlier versions, and log lines that never show a password.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/rc_credentials.h"
#include "controller/usage_data_collector.h"
#include "model/global.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/secure_shared_preferences.h"

using namespace test_support;

namespace {
// Drives the process-wide ConnectionController against a real engine, stub engines and addresses
// where nothing answers. init() gives each test function an empty in-memory store, a fresh
// controller and a Recorder in place of the application's hooks, so a test can read which steps a
// selection or list change set off. Selecting starts work that finishes later, so tests wait for a
// visible result, or settle() before checking that nothing happened. Tests that need a second
// process start this executable again with a flag that main() handles. One shared password makes
// leaks into logs, files and stored values easy to search for.
const QString kSecret = QStringLiteral("s3cr3t-PW-9f2");

// Finishes without suspending, so a hook that returns it adds no delay of its own to the
// controller's steps.
QCoro::Task<bool> ready(bool value) { co_return value; }
QCoro::Task<void> done() { co_return; }

// The default address is port 1 on the local host, for tests that need no engine.
// resetControllers() comes after the fields are filled, because toJson() and the probe work from
// the edit texts (the ...Controller fields), not from the plain ones.
ConnectionRef external(const QString& name, const QString& address = QStringLiteral("http://127.0.0.1:1")) {
    auto c = std::make_shared<ConnectionInfo>();
    c->displayName = name;
    c->remoteAddress = address;
    c->userName = QStringLiteral("user-") + name;
    c->password = kSecret;
    c->resetControllers();
    return c;
}

// A record as the application would hold for its own engine: flagged internal, under the reserved
// display name, with its address built from the port alone. The os is preset to linux, so a check
// for linux on such a record does not by itself prove that a probe ran.
ConnectionRef internalFor(int port, const QString& user, const QString& password) {
    auto c = std::make_shared<ConnectionInfo>();
    c->isInternal = true;
    c->setOs(QStringLiteral("linux"));
    c->displayName = ConnectionInfo::kInternalDisplayName;
    c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
    c->userName = user;
    c->password = password;
    c->resetControllers();
    return c;
}

// Opens the process-wide encrypted store on `store` and gives a fresh controller.
SecureSharedPreferences& openStores(PreferenceStore& store) {
    // The old instance is dropped first, because getInstance hands out a process-wide one that may
    // still be tied to an earlier store. The controller is reset after that, so it starts out with
    // the new store. The returned reference is good until the next
    // SecureSharedPreferences::resetForTests().
    SecureSharedPreferences::resetForTests();
    SecureSharedPreferences* secure = awaitTask(SecureSharedPreferences::getInstance(&store));
    app_wiring::resetForTests();
    return *secure;
}

// Watches what the selection and the list operations set off elsewhere.
struct Recorder {
    // One text for each hook call, in call order. Tests compare whole texts, so a change of
    // wording here has to be followed in them.
    QStringList steps;
    // What the remote list reload reports back. The hook reads it when called, so a test may
    // change it after install().
    bool reloadSucceeds = true;
    // The hooks capture this recorder's address, so it must outlive the controller's use of them.
    // They belong to the controller: after app_wiring::resetForTests() a test that wants recording
    // has to install again.
    void install(ConnectionController& controller) {
        auto& h = controller.hooks();
        h.fetchAllRemoteDetails = [this] {
            steps << QStringLiteral("remotes");
            return ready(reloadSucceeds);
        };
        h.rescheduleTasks = [this] {
            steps << QStringLiteral("reschedule");
            return done();
        };
        h.reloadProviders = [this] {
            steps << QStringLiteral("providers");
            return done();
        };
        h.reloadMountOptions = [this] {
            steps << QStringLiteral("mountOptions");
            return done();
        };
        h.updateJobConnectionName = [this](QString from, QString to) {
            steps << QStringLiteral("renameJobs:%1->%2").arg(from, to);
            return done();
        };
        h.deleteJobsByConnectionName = [this](QString name) {
            steps << QStringLiteral("deleteJobs:") + name;
            return done();
        };
        // Joined as the event name, a space and the compact JSON, for example connection_selected
        // {"is_internal":false}, which tests look up as one exact text.
        h.logUsageEvent = [this](const QString& name, const Json& params) {
            steps << name + QLatin1Char(' ') + QString::fromStdString(params.dump());
        };
    }
    int count(const QString& step) const { return static_cast<int>(steps.count(step)); }
};

// The logger is process-wide and keeps lines of earlier tests as well, so a test clears it first
// when it wants to judge its own lines.
QString allLogText() {
    QString text;
    for (const LogLine& line : Global::logger().lines()) text += line.message + QLatin1Char('\n');
    return text;
}

// The child process of the restart test: stores connections in the preference file and ends.
int writeConnectionsInChild(const QString& preferenceFile, int enginePort) {
    // The order matters: the secure store is opened on the file before the controller is
    // initialised, so the controller finds this store as the process-wide one. The preference
    // store has to stay alive as long as both are in use.
    auto store = JsonFilePreferenceStore::open(preferenceFile);
    SecureSharedPreferences* secure = awaitTask(SecureSharedPreferences::getInstance(store.get()));
    ConnectionController& controller = ConnectionController::instance();
    awaitTask(controller.init());
    // alpha becomes the selection because it is added first; beta does not take it over, and
    // neither does the internal connection, since an external selection with a name is kept. The
    // return value checks this.
    awaitTask(controller.addConnection(external(QStringLiteral("alpha"))));
    awaitTask(controller.addConnection(external(QStringLiteral("beta"))));
    awaitTask(controller.setInternalConnection(internalFor(enginePort, QStringLiteral("u"), kSecret)));
    const auto credentials = rc_credentials::localEngineCredentials(*secure);
    // The user name is the sole output meant for the parent, which compares it with the one it
    // reads from the file after this process has ended.
    QTextStream(stdout) << credentials.user << '\n';
    // Let the probes that the selections started end before the process does.
    waitUntil([&] { return controller.selected() && !controller.selected()->rcloneVersion.isEmpty(); });
    QTest::qWait(100);
    // 3 tells the parent that the selection is not alpha, as distinct from 0 for success.
    return controller.selected() && controller.selected()->displayName == QStringLiteral("alpha") ? 0 : 3;
}
// The child process of the two-window tests, another window on the same preference file: adds the
// connections named after the file and ends.
int addConnectionsInChild(const QString& preferenceFile, const QStringList& names) {
    auto store = JsonFilePreferenceStore::open(preferenceFile);
    awaitTask(SecureSharedPreferences::getInstance(store.get()));
    ConnectionController& controller = ConnectionController::instance();
    awaitTask(controller.init());
    for (const QString& name : names) awaitTask(controller.addConnection(external(name)));
    QTest::qWait(100);
    // The parent goes on as soon as this process has exited, so the additions must have reached
    // the file by then. A flush that fails becomes exit code 3.
    return store->flush(10000) ? 0 : 3;
}

// Keeps the list's order, so comparing the result also checks positions.
QStringList namesOf(const QList<ConnectionRef>& list) {
    QStringList names;
    for (const ConnectionRef& c : list) names << c->displayName;
    return names;
}
}  // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each data
// row. The engine is therefore shared by the whole run, while stores, controller and recorder
// start afresh.
class TestConnectionController : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    // Borrowed from storeOwner for direct looks at the raw entries; replaced in every init().
    MemoryPreferenceStore* store = nullptr;
    // A member rather than a local, because the store must still exist when cleanup() lets the
    // last tasks run and resets the objects that use it.
    std::unique_ptr<MemoryPreferenceStore> storeOwner;
    Recorder recorder;

    // Looked up on each call, since app_wiring::resetForTests() puts a fresh controller in place
    // in the middle of some tests. A reference kept across such a reset would be stale.
    ConnectionController& controller() { return ConnectionController::instance(); }
    // The probe that a selection starts has answered.
    bool probed(const ConnectionRef& c) {
        // The version serves as the sign of an answer because a failed probe fills it too, whereas
        // isConnected stays false then and would look like no answer yet. The record must have an
        // empty version before the selection, or this returns at once.
        return waitUntil([&] { return !c->rcloneVersion.isEmpty(); });
    }
    // A fixed wait with the event loop running. Tests use it before asserting that something did
    // not happen, where there is no condition to wait for.
    void settle() {
        // Lets the tasks that a selection starts run to their ends.
        QTest::qWait(50);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
    }
    void init() {
        storeOwner = std::make_unique<MemoryPreferenceStore>();
        store = storeOwner.get();
        // Everything after this depends on the order: openStores makes the new controller, the
        // hooks go onto that controller, and init() runs last so that whatever it sets off is
        // recorded.
        openStores(*store);
        recorder = Recorder{};
        recorder.install(controller());
        awaitTask(controller().init());
    }
    void cleanup() {
        // Tasks started by a selection may still use the controller and the store, so they get
        // time to end before both are reset. The memory store itself is replaced later, in the
        // next init().
        settle();
        app_wiring::resetForTests();
        SecureSharedPreferences::resetForTests();
    }

    // ---- the record -------------------------------------------------------------------------------------

    void readingTakesDefaults_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isInternal");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<bool>("useAccount");
        QTest::addColumn<bool>("disableSSL");
        QTest::addColumn<QString>("os");
        const QString def = QStringLiteral("http://127.0.0.1:5572");
        // The display name outranks the flag: a record with the embedded name reads as internal
        // even where isInternal says false.
        QTest::newRow("embedded name, isInternal false")
            << QByteArray(R"({"displayName":"Embedded Rclone","isInternal":false})") << true << def << true << false << "";
        QTest::newRow("embedded name, no isInternal")
            << QByteArray(R"({"displayName":"Embedded Rclone"})") << true << def << true << false << "";
        QTest::newRow("empty object") << QByteArray("{}") << false << def << true << false << "";
        // A null counts as a missing key and takes the default. A value of the wrong type does
        // not; wrongTypesFailReading covers that.
        QTest::newRow("nulls take defaults")
            << QByteArray(R"({"remoteAddress":null,"useAccount":null,"disableSSLVerification":null})") << false << def
            << true << false << "";
        QTest::newRow("all given") << QByteArray(
            R"({"isInternal":false,"disableSSLVerification":true,"displayName":"nas","remoteAddress":"https://nas:5572",)"
            R"("userName":"u","password":"p","useAccount":false,"os":"linux","rcloneVersion":"v1.60.1"})")
                                   << false << "https://nas:5572" << false << true << "linux";
        // The engine's name for the system is turned into the application's on reading, the same
        // mapping that darwinEngineCountsAsMacOS checks for a live answer.
        QTest::newRow("darwin is macos") << QByteArray(R"({"os":"darwin"})") << false << def << true << false << "macos";
    }
    void readingTakesDefaults() {
        QFETCH(QByteArray, json);
        QFETCH(bool, isInternal);
        QFETCH(QString, remoteAddress);
        QFETCH(bool, useAccount);
        QFETCH(bool, disableSSL);
        QFETCH(QString, os);
        ConnectionRef c = ConnectionInfo::fromJson(parseJson(json));
        QCOMPARE(c->isInternal, isInternal);
        QCOMPARE(c->remoteAddress, remoteAddress);
        // The edit text is filled along with the field; toJson() writes edit texts, so an empty
        // one would lose the address at the next save.
        QCOMPARE(c->remoteAddressController, remoteAddress);
        QCOMPARE(c->useAccount, useAccount);
        QCOMPARE(c->disableSSLVerification, disableSSL);
        QCOMPARE(c->os(), os);
        // The connected state is not among the stored keys, so a record that was just read counts
        // as unconnected until a probe succeeds.
        QVERIFY(!c->isConnected);
    }

    void wrongTypesFailReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number as name") << QByteArray(R"({"displayName":5})");
        QTest::newRow("text as flag") << QByteArray(R"({"useAccount":"yes"})");
        QTest::newRow("not an object") << QByteArray(R"(["a"])");
    }
    void wrongTypesFailReading() {
        QFETCH(QByteArray, json);
        // These texts are valid JSON, so parseJson accepts them and the type_error comes from
        // reading the record. A syntax error would be a different exception type and fail the
        // test.
        QVERIFY_THROWS_EXCEPTION(Json::type_error, ConnectionInfo::fromJson(parseJson(json)));
    }

    void jsonTakesEditedTextsAndTextHidesPassword() {
        ConnectionRef c = external(QStringLiteral("nas"));
        c->passwordController = QStringLiteral("edited-") + kSecret;
        c->displayNameController = QStringLiteral("renamed");
        const Json j = c->toJson();
        QStringList keys;
        // The order of the keys is part of the check, not just their presence;
        // initReadsTheEncryptedStore likewise expects logged records to begin with isInternal.
        for (const auto& item : j.items()) keys << QString::fromStdString(item.key());
        QCOMPARE(keys.join(','), QStringLiteral("isInternal,disableSSLVerification,displayName,remoteAddress,userName,"
                                                "password,useAccount,os,rcloneVersion"));
        // toJson() has a side effect: it takes the edited texts over into the fields, so after it
        // the record itself has the new name and password.
        QCOMPARE(c->password, QStringLiteral("edited-") + kSecret);
        QCOMPARE(c->displayName, QStringLiteral("renamed"));
        QVERIFY(!c->toString().contains(kSecret));
        QVERIFY(c->toString().startsWith(QStringLiteral("ConnectionInfo {isInternal: false, disableSSLVerification: false, "
                                                        "displayName: renamed, remoteAddress: ")));
        QVERIFY(!ConnectionController::loggableJsonText(j).contains(kSecret));
        // The logged form keeps the password key with an empty text instead of leaving the key
        // out.
        QVERIFY(ConnectionController::loggableJsonText(j).contains(QStringLiteral(R"("password":"")")));
    }

    // ---- the selection ----------------------------------------------------------------------------------

    void probeMarksTheSelection_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("os");
        QTest::newRow("engine answers") << "engine" << true << "linux";
        QTest::newRow("wrong password (401)") << "401" << false << "N/A";
        QTest::newRow("nothing listens") << "closed" << false << "N/A";
    }
    void probeMarksTheSelection() {
        QFETCH(QString, kind);
        QFETCH(bool, connected);
        QFETCH(QString, os);
        ConnectionRef c = engine.connection();
        // The wrong values go into the edit texts, which shows that a selection probes with these
        // and not with the plain fields.
        if (kind == QLatin1String("401")) c->passwordController = QStringLiteral("wrong");
        if (kind == QLatin1String("closed"))
            c->remoteAddressController = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        controller().setSelectedConnection(c);
        QVERIFY(probed(c));
        QCOMPARE(c->isConnected, connected);
        QCOMPARE(c->os(), os);
        QCOMPARE(controller().isLinux(), os == QLatin1String("linux"));
        QCOMPARE(controller().selectedConnectionInfo(), c->remoteAddress + QStringLiteral("_(") + os + ")");
    }

    void darwinEngineCountsAsMacOS() {
        StubEngine stub;
        // A stub, because the real engine here reports linux; the answer carries the engine's own
        // word darwin, which must come out as macos.
        stub.on("core/version", StubResponse{.body = R"({"os":"darwin","version":"v1.66.0"})"});
        ConnectionRef c = stub.connection();
        controller().setSelectedConnection(c);
        QVERIFY(waitUntil([&] { return c->isConnected; }));
        QCOMPARE(c->os(), QStringLiteral("macos"));
        QVERIFY(controller().isMacOS());
        QVERIFY(!controller().isWindows() && !controller().isLinux() && !controller().isIOS() && !controller().isAndroid());
        QCOMPARE(controller().selectedConnectionInfo(), stub.url() + QStringLiteral("_(macos)"));
    }

    void selectingAgainRunsEveryStep() {
        ConnectionRef c = engine.connection();
        // The second round selects the very same object again: being selected already must not
        // shorten the work. Counts are compared with `round`, so after the second round each step
        // has run exactly twice.
        for (int round = 1; round <= 2; ++round) {
            // Both traces of the first round are wiped. Otherwise probed() would return at once in
            // the second round and the stored selection would be found without having been written
            // again.
            c->rcloneVersion.clear();
            store->remove(QStringLiteral("secure_selectedConnection"));
            controller().setSelectedConnection(c);
            QVERIFY(probed(c));
            QVERIFY(waitUntil([&] { return recorder.count(QStringLiteral("mountOptions")) == round; }));
            QVERIFY(waitUntil([&] { return recorder.count(QStringLiteral("reschedule")) == round; }));
            QCOMPARE(recorder.count(QStringLiteral(R"(connection_selected {"is_internal":false})")), round);
            QCOMPARE(recorder.count(QStringLiteral("remotes")), round);
            QCOMPARE(recorder.count(QStringLiteral("providers")), round);
            QVERIFY(store->contains(QStringLiteral("secure_selectedConnection")));
            QVERIFY(c->isConnected);
        }
        // Providers come before mount options.
        QVERIFY(recorder.steps.indexOf(QStringLiteral("providers")) < recorder.steps.indexOf(QStringLiteral("mountOptions")));
    }

    void selectionSendsItsUsageEvent() {
        UsageDataCollector::resetForTests(UsageDataCollector::Options{});
        // This drops the recorder's hooks that init() installed, so the event travels to the
        // collector's queue instead of ending up in `steps`.
        app_wiring::resetForTests();  // the hooks as the application has them
        ConnectionRef c = internalFor(engine.port(), engine.user(), engine.password());
        controller().setSelectedConnection(c);
        QVERIFY(waitUntil([] { return !UsageDataCollector::instance().queued().isEmpty(); }));
        const Json record = UsageDataCollector::instance().queued().constLast();
        QVERIFY(record.value("event", Json()) == "connection_selected");
        QVERIFY(record.value("parameters", Json()) == (Json{{"is_internal", true}}));
        QVERIFY(probed(c));
    }

    void listenersHearOfASelectionOnlyAfterAReload_data() {
        QTest::addColumn<bool>("reloadSucceeds");
        QTest::newRow("remote list reloaded") << true;
        QTest::newRow("remote list failed") << false;
    }
    void listenersHearOfASelectionOnlyAfterAReload() {
        QFETCH(bool, reloadSucceeds);
        recorder.reloadSucceeds = reloadSucceeds;
        int notified = 0;
        connect(&controller(), &ConnectionController::stateChanged, this, [&] { ++notified; });
        ConnectionRef c = engine.connection();
        controller().setSelectedConnection(c);
        QVERIFY(probed(c));
        QVERIFY(waitUntil([&] { return recorder.count(QStringLiteral("remotes")) == 1; }));
        // Waiting makes sense just for the successful reload; after a failed one nothing is
        // expected, and settle() gives an unwanted notification time to show up.
        if (reloadSucceeds)
            QVERIFY(waitUntil([&] { return notified == 1 && recorder.count(QStringLiteral("reschedule")) == 1; }));
        settle();  // and nothing more follows
        // The reload's result decides both effects: one notification and one rescheduling on
        // success, none of either on failure.
        QCOMPARE(notified, reloadSucceeds ? 1 : 0);
        QCOMPARE(recorder.count(QStringLiteral("reschedule")), reloadSucceeds ? 1 : 0);
    }

    void selectingNoneClearsEverything() {
        ConnectionRef a = engine.connection();
        // Name and edit text are set together, because the save in addConnection writes the edit
        // text and would otherwise bring the old name back.
        a->displayName = a->displayNameController = QStringLiteral("a");
        awaitTask(controller().addConnection(a));
        QVERIFY(waitUntil([&] { return a->isConnected; }));
        awaitTask(controller().setInternalConnection(internalFor(engine.port(), engine.user(), engine.password())));
        // Set by hand, since `a` remains the selection and the internal record is not the one
        // being probed. It gives the later check a mark that has to be cleared.
        controller().internalConnection()->isConnected = true;
        settle();
        const QStringList before = recorder.steps;
        const auto storedSelection = store->getString(QStringLiteral("secure_selectedConnection"));

        controller().setSelectedConnection(nullptr);
        settle();
        QCOMPARE(controller().selected(), nullptr);
        QVERIFY(!a->isConnected);
        QVERIFY(!controller().internalConnection()->isConnected);
        QCOMPARE(recorder.steps, before);
        // Selecting none is not saved: the stored selection stays, in contrast to removing the
        // selected connection, which deletes the entry.
        QCOMPARE(store->getString(QStringLiteral("secure_selectedConnection")), storedSelection);
        QVERIFY(!controller().isWindows() && !controller().isMacOS() && !controller().isLinux() &&
                !controller().isIOS() && !controller().isAndroid());
        QCOMPARE(controller().selectedConnectionInfo(), QStringLiteral("N/A"));
    }

    void staleProbeMarksNothing() {
        StubEngine slow;
        // The 400 ms delay lets the second selection take place before the first engine has
        // answered.
        slow.on("core/version", StubResponse{.body = R"({"os":"linux","version":"v1"})", .headDelayMs = 400});
        ConnectionRef first = slow.connection();
        ConnectionRef second = engine.connection();
        controller().setSelectedConnection(first);
        controller().setSelectedConnection(second);
        // Waits for the late answer as well. Without that the check below would pass simply
        // because the first probe was still under way.
        QVERIFY(waitUntil([&] { return !first->rcloneVersion.isEmpty() && second->isConnected; }));
        QVERIFY(!first->isConnected);
    }

    // ---- the list ---------------------------------------------------------------------------------------

    void addingSelectsOnlyTheFirst() {
        ConnectionRef a = external(QStringLiteral("a"));
        ConnectionRef b = external(QStringLiteral("b"));
        awaitTask(controller().addConnection(a));
        QCOMPARE(controller().selected(), a);
        awaitTask(controller().addConnection(b));
        QCOMPARE(controller().selected(), a);
        QCOMPARE(controller().connections(), (QList<ConnectionRef>{a, b}));
        // A single selection event for two additions: adding b did not select it and then switch
        // back.
        QCOMPARE(recorder.count(QStringLiteral(R"(connection_selected {"is_internal":false})")), 1);
    }

    void editingRenamesJobsAndMovesTheSelection() {
        ConnectionRef a = external(QStringLiteral("a"));
        awaitTask(controller().addConnection(a));
        ConnectionRef renamed = external(QStringLiteral("a2"));
        // The old connection is passed as a copy, so the controller has to recognise its list
        // entry without relying on it being the same object. The new record itself then takes the
        // entry's place and becomes the selection.
        awaitTask(controller().editConnection(ConnectionInfo::copy(*a), renamed));
        QVERIFY(recorder.steps.contains(QStringLiteral("renameJobs:a->a2")));
        QCOMPARE(controller().connections(), QList<ConnectionRef>{renamed});
        QCOMPARE(controller().selected(), renamed);
    }

    void editingAnUnknownConnectionDoesNothing() {
        awaitTask(controller().addConnection(external(QStringLiteral("a"))));
        const auto stored = store->getString(QStringLiteral("secure_connections"));
        // An old connection that is not in the list makes the whole edit a no-op: no jobs renamed,
        // nothing stored, and the new record not added instead.
        awaitTask(controller().editConnection(external(QStringLiteral("ghost")), external(QStringLiteral("g2"))));
        QVERIFY(!recorder.steps.join(' ').contains(QStringLiteral("renameJobs")));
        QCOMPARE(store->getString(QStringLiteral("secure_connections")), stored);
        QCOMPARE(controller().connections().size(), 1);
    }

    void removingDeletesJobsAndStoresEvenWhenUnknown() {
        // Shows that init() wrote no list for an empty store, so the entry found at the end was
        // written by the removal.
        QVERIFY(!store->contains(QStringLiteral("secure_connections")));
        awaitTask(controller().removeConnection(external(QStringLiteral("ghost"))));
        QVERIFY(recorder.steps.contains(QStringLiteral("deleteJobs:ghost")));
        QVERIFY(store->contains(QStringLiteral("secure_connections")));
    }

    // An external connection stored under the internal connection's name (as an older store may hold) owns
    // none of the internal connection's jobs: removing or renaming it leaves them, and the internal selection.
    void externalNamedLikeTheInternalLeavesItsJobsAndSelection() {
        ConnectionRef internal = internalFor(1, QStringLiteral("u"), QStringLiteral("p"));
        awaitTask(controller()._saveInternalConnection(internal));
        controller().setSelectedForTests(internal);
        ConnectionRef twin = external(ConnectionInfo::kInternalDisplayName);
        awaitTask(controller().addConnection(twin));
        QVERIFY(controller().isInternalName(ConnectionInfo::kInternalDisplayName));
        QVERIFY(!controller().isInternalName(QStringLiteral("other")));
        ConnectionRef renamed = external(QStringLiteral("renamed"));
        awaitTask(controller().editConnection(twin, renamed));
        QCOMPARE(controller().selected(), internal);
        awaitTask(controller().removeConnection(renamed));
        // Once renamed, the external connection owns the jobs under its new name, so removing it
        // does delete those. The guard applies to the internal name alone.
        QVERIFY(recorder.steps.contains(QStringLiteral("deleteJobs:renamed")));
        ConnectionRef twin2 = external(ConnectionInfo::kInternalDisplayName);
        awaitTask(controller().addConnection(twin2));
        awaitTask(controller().removeConnection(twin2));
        QVERIFY(!recorder.steps.join(' ').contains(QStringLiteral("renameJobs:Embedded Rclone")));
        QVERIFY(!recorder.steps.contains(QStringLiteral("deleteJobs:Embedded Rclone")));
        QCOMPARE(controller().selected(), internal);
        // Empty although the internal connection exists: it is kept apart from the list of
        // external ones.
        QVERIFY(controller().connections().isEmpty());
    }

    void removingTheSelectedOneClearsTheStoredSelection() {
        ConnectionRef a = external(QStringLiteral("a"));
        ConnectionRef b = external(QStringLiteral("b"));
        awaitTask(controller().addConnection(a));
        awaitTask(controller().addConnection(b));
        QVERIFY(store->contains(QStringLiteral("secure_selectedConnection")));
        awaitTask(controller().removeConnection(a));
        QCOMPARE(controller().connections(), QList<ConnectionRef>{b});
        // b does not move up when the selected connection goes. The stored selection is deleted
        // too, or the next init() would bring back a removed connection.
        QCOMPARE(controller().selected(), nullptr);
        QVERIFY(!store->contains(QStringLiteral("secure_selectedConnection")));
        QVERIFY(recorder.steps.contains(QStringLiteral("deleteJobs:a")));
    }

    // ---- the internal connection ------------------------------------------------------------------------

    void internalConnectionReplacesOnlyWeakSelections_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("none selected") << "none" << true;
        QTest::newRow("selection without a name") << "unnamed" << true;
        QTest::newRow("internal of an earlier run") << "internal" << true;
        QTest::newRow("external selection stays") << "external" << false;
    }
    void internalConnectionReplacesOnlyWeakSelections() {
        QFETCH(QString, selection);
        QFETCH(bool, replaced);
        ConnectionRef before;
        // For "none" `before` stays null and nothing is selected. The other rows select a record
        // that is weak for a different reason, or, in the last one, an external record with a
        // name, which has to stay.
        if (selection == QLatin1String("unnamed")) before = external(QString());
        if (selection == QLatin1String("internal")) before = internalFor(1, QStringLiteral("old"), QStringLiteral("old"));
        if (selection == QLatin1String("external")) before = external(QStringLiteral("nas"));
        if (before) controller().setSelectedConnection(before);

        ConnectionRef internal = internalFor(engine.port(), engine.user(), engine.password());
        awaitTask(controller().setInternalConnection(internal));
        QCOMPARE(controller().internalConnection(), internal);
        QVERIFY(store->contains(QStringLiteral("secure_internalConnection")));
        // An unreplaced selection must still be the same object as before, not an equal copy.
        QCOMPARE(controller().selected(), replaced ? internal : before);
        if (replaced) {
            QVERIFY(waitUntil([&] { return internal->isConnected; }));
            QVERIFY(recorder.steps.contains(QStringLiteral(R"(connection_selected {"is_internal":true})")));
        }
    }

    void movingTheInternalEngineToAnotherPort() {
        // Nothing listens on the free port, so the record stands for an engine that has since
        // moved: right credentials, wrong address.
        ConnectionRef stale = internalFor(RcloneEngine::freePort(), engine.user(), engine.password());
        awaitTask(controller().setInternalConnection(stale));
        QVERIFY(waitUntil([&] { return !stale->rcloneVersion.isEmpty(); }));
        QVERIFY(!stale->isConnected);

        awaitTask(controller().updateInternalConnectionInfo(engine.port()));
        ConnectionRef moved = controller().internalConnection();
        // The move makes a new record rather than changing the old one, so code still holding the
        // earlier reference keeps the old address and has to ask the controller again.
        QVERIFY(moved != stale);
        QCOMPARE(moved->remoteAddress, engine.url());
        QCOMPARE(moved->remoteAddressController, engine.url());
        QCOMPARE(moved->os(), QStringLiteral("linux"));  // probed before it was stored
        // The selected record is internal, hence weak, and gives way to the moved one, as in
        // internalConnectionReplacesOnlyWeakSelections.
        QCOMPARE(controller().selected(), moved);
        QVERIFY(waitUntil([&] { return moved->isConnected; }));
    }

    void movingWithoutAnInternalConnectionDoesNothing() {
        // A port alone is not enough to make an internal connection; with no record to take the
        // credentials from, neither a connection nor a selection appears.
        awaitTask(controller().updateInternalConnectionInfo(engine.port()));
        QCOMPARE(controller().internalConnection(), nullptr);
        QCOMPARE(controller().selected(), nullptr);
    }

    // ---- the stored form --------------------------------------------------------------------------------

    void initReadsTheEncryptedStore() {
        awaitTask(controller().addConnection(external(QStringLiteral("a"))));
        awaitTask(controller().addConnection(external(QStringLiteral("b"))));
        awaitTask(controller().setInternalConnection(internalFor(engine.port(), engine.user(), engine.password())));
        settle();
        // Searches the raw value under each key, so a password stored readably in an unexpected
        // entry would be found too and named by its key.
        for (const QString& key : store->keys()) QVERIFY2(!store->getString(key).value_or(QString()).contains(kSecret), qPrintable(key));

        // The controller is replaced while both stores stay, so what init() finds must come from
        // storage. The log is cleared as well, which leaves the lines of this second reading to be
        // judged.
        app_wiring::resetForTests();
        Global::logger().clear();
        awaitTask(controller().init());
        QCOMPARE(controller().connections().size(), 2);
        QCOMPARE(controller().connections()[1]->displayName, QStringLiteral("b"));
        QCOMPARE(controller().connections()[1]->password, kSecret);
        QCOMPARE(controller().internalConnection()->os(), QStringLiteral("linux"));
        QCOMPARE(controller().selected()->displayName, QStringLiteral("a"));
        const QString log = allLogText();
        QVERIFY(log.contains(QStringLiteral(R"(connectionsStrList = [{"isInternal":false,)")));
        // The separator between two records shows that the whole list is logged, not just its
        // first entry.
        QVERIFY(log.contains(QStringLiteral(R"(}, {"isInternal":false,)")));
        QVERIFY(log.contains(QStringLiteral("internalConnectionStr = {")));
        QVERIFY(!log.contains(kSecret));
    }

    void logLinesNeverShowAPassword() {
        Global::logger().clear();
        awaitTask(controller().addConnection(external(QStringLiteral("a"))));
        ConnectionRef b = external(QStringLiteral("b"));
        // The edited password contains the shared one, so a single search of the log catches the
        // old and the new text.
        b->passwordController = QStringLiteral("edited-") + kSecret;
        awaitTask(controller().addConnection(b));
        awaitTask(controller().removeConnection(b));
        settle();
        const QString log = allLogText();
        QVERIFY(log.contains(QStringLiteral("saveConnections : connectionsStrList = [")));
        QVERIFY(!log.contains(kSecret));
    }

    void earlierVersionsPlainStoreIsMovedOnce() {
        auto plain = [](const QString& name) {
            ConnectionRef c = external(name);
            return QString::fromStdString(c->toJson().dump());
        };
        // The plain form is a list of strings with one JSON text for each connection, whereas the
        // encrypted store holds a single JSON array, so the move also changes the shape.
        store->setStringList(QStringLiteral("connections"), {plain(QStringLiteral("a")), plain(QStringLiteral("b"))});
        store->setString(QStringLiteral("selectedConnection"), plain(QStringLiteral("b")));
        store->setString(QStringLiteral("internalConnection"),
                         QString::fromStdString(internalFor(engine.port(), engine.user(), engine.password())->toJson().dump()));

        // init() of the fixture already ran on the empty store. A fresh controller is needed to
        // see the plain entries, and its hooks have to be installed again.
        app_wiring::resetForTests();
        recorder.install(controller());
        awaitTask(controller().init());
        QCOMPARE(controller().connections().size(), 2);
        QCOMPARE(controller().connections()[0]->displayName, QStringLiteral("a"));
        QCOMPARE(controller().selected()->displayName, QStringLiteral("b"));
        QCOMPARE(controller().internalConnection()->os(), QStringLiteral("linux"));
        for (const char* key : {"connections", "selectedConnection", "internalConnection"}) {
            QVERIFY2(!store->contains(QLatin1String(key)), key);
            // The encrypted entries sit in the same raw store under the old key with the prefix
            // secure_, for example connections becomes secure_connections.
            QVERIFY2(store->contains(QStringLiteral("secure_") + QLatin1String(key)), key);
        }
        // Read again: found in the encrypted store alone.
        settle();
        app_wiring::resetForTests();
        awaitTask(controller().init());
        QCOMPARE(controller().connections().size(), 2);
        QCOMPARE(controller().selected()->displayName, QStringLiteral("b"));
    }

    void plainValueStaysWhenItCannotBeMoved() {
        store->setStringList(QStringLiteral("connections"), {QString::fromStdString(external("a")->toJson().dump())});
        // With writes failing, the encrypted copy cannot be stored. The controller must still
        // offer the connection for this run and leave the plain entry, which is then the sole copy
        // on record.
        store->setFailWrites(true);
        app_wiring::resetForTests();
        awaitTask(controller().init());
        store->setFailWrites(false);
        QCOMPARE(controller().connections().size(), 1);
        QVERIFY(store->contains(QStringLiteral("connections")));
    }

    void badStoredValueFailsInitBeforeLaterSteps_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("connections not JSON") << "connections" << "[{";
        QTest::newRow("connections not an array") << "connections" << R"({"displayName":"a"})";
        QTest::newRow("wrong type in internal") << "internalConnection" << R"({"useAccount":"yes"})";
    }
    void badStoredValueFailsInitBeforeLaterSteps() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The instance that init() opened. Its keys are given without the secure_ prefix that the
        // raw store shows.
        SecureSharedPreferences& secure = *SecureSharedPreferences::instanceIfOpened();
        QVERIFY(secure.writeString(key, text));
        // A good selection is stored beside the bad value. That it is not selected afterwards
        // shows that init() stopped before reaching it, rather than skipping the bad entry and
        // going on.
        QVERIFY(secure.writeString(QStringLiteral("selectedConnection"), QString::fromStdString(external("s")->toJson().dump())));
        app_wiring::resetForTests();
        // Json::exception is the base of both parse_error and type_error, so it covers the text
        // that is not JSON as well as the values of the wrong type.
        QVERIFY_THROWS_EXCEPTION(Json::exception, awaitTask(controller().init()));
        QCOMPARE(controller().selected(), nullptr);
    }

    // The store round-trips through the encrypted store across a restart of the process.
    void storeSurvivesARestart() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Under AddressSanitizer a leak report at exit would change the child's exit code, which
        // is checked below; this setting turns leak detection off for the child.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        // Runs this same executable; the flag makes main() call writeConnectionsInChild instead of
        // the tests.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-connections"), file, QString::number(engine.port())});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString childUser = QString::fromUtf8(child.readAllStandardOutput()).trimmed();

        QFile raw(file);
        // The file is read as plain bytes, past the store classes, to see what is really on disk.
        // The salt entry confirms that the encrypted store wrote to this very file.
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        QVERIFY(!bytes.contains(kSecret.toUtf8()));
        QVERIFY(bytes.contains("secure_salt"));

        auto prefs = JsonFilePreferenceStore::open(file);
        SecureSharedPreferences& secure = openStores(*prefs);
        awaitTask(controller().init());
        QCOMPARE(controller().connections().size(), 2);
        QCOMPARE(controller().connections()[0]->displayName, QStringLiteral("alpha"));
        QCOMPARE(controller().connections()[1]->password, kSecret);
        QCOMPARE(controller().selected()->displayName, QStringLiteral("alpha"));
        QCOMPARE(controller().internalConnection()->remoteAddress, engine.url());
        // The same user name in both processes means that the pair was read back from the file and
        // not made anew.
        QCOMPARE(rc_credentials::localEngineCredentials(secure).user, childUser);
        // `prefs` is a local and is gone before cleanup() runs, so the tasks must end and the
        // objects that use it must be reset here already.
        settle();
        app_wiring::resetForTests();
        SecureSharedPreferences::resetForTests();
    }

    // A window changes one connection after another window (another process on the same file) added one
    // since this window read the list: the other's connection stays stored, and this window takes it in.
    void aWindowsChangeKeepsAnotherWindowsConnections_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("add") << "add gamma" << QStringList{"alpha", "beta", "gamma"};
        // The edited entry keeps its place at the front, and beta, which this window had not read,
        // follows it.
        QTest::newRow("edit") << "edit alpha alpha2" << QStringList{"alpha2", "beta"};
        QTest::newRow("remove") << "remove alpha" << QStringList{"beta"};
    }
    void aWindowsChangeKeepsAnotherWindowsConnections() {
        QFETCH(QString, change);
        QFETCH(QStringList, stored);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        auto prefs = JsonFilePreferenceStore::open(file);
        openStores(*prefs);
        recorder.install(controller());
        awaitTask(controller().init());
        awaitTask(controller().addConnection(external(QStringLiteral("alpha"))));

        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--add-connections"), file, QStringLiteral("beta")});
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);

        const QStringList words = change.split(QLatin1Char(' '));
        // This window still knows alpha alone. value(0) gives a null reference for an empty list,
        // which the next check reports instead of the test crashing on it.
        const ConnectionRef alpha = controller().connections().value(0);
        QVERIFY(alpha && alpha->displayName == QStringLiteral("alpha"));
        if (words[0] == QStringLiteral("add")) awaitTask(controller().addConnection(external(words[1])));
        else if (words[0] == QStringLiteral("edit")) awaitTask(controller().editConnection(alpha, external(words[2])));
        else awaitTask(controller().removeConnection(alpha));
        // Checks the list in memory first: for "edit alpha alpha2" it must read alpha2, beta, so
        // this window has picked up the other's addition as part of its own change.
        QCOMPARE(namesOf(controller().connections()), stored);
        settle();

        // A second store on the same file reads it afresh, so the comparison below is with what
        // was written and not with this window's memory.
        auto reopened = JsonFilePreferenceStore::open(file);
        SecureSharedPreferences& secure = openStores(*reopened);
        awaitTask(controller().init());
        QCOMPARE(namesOf(controller().connections()), stored);
        QVERIFY(secure.readString(ConnectionController::kConnectionsKey).has_value());
        // Both stores are locals of this test, so, as in the restart test, everything using them
        // is reset before it returns.
        settle();
        app_wiring::resetForTests();
        SecureSharedPreferences::resetForTests();
    }

    // ---- the local engine's credentials ------------------------------------------------------------------

    void localEngineCredentialsAreMadeOnce() {
        // A store of its own, opened with open() rather than getInstance(), so the credentials do
        // not mix with the process-wide store of the fixture.
        MemoryPreferenceStore own;
        auto secure = awaitTask(SecureSharedPreferences::open(own));
        const auto first = rc_credentials::localEngineCredentials(*secure);
        QVERIFY(first.user.size() >= 12);
        QCOMPARE(first.password.size(), 32);
        // HTTP basic authentication joins user and password with a colon and splits at the first
        // one, so a colon in the user name would shift part of it into the password.
        QVERIFY(!first.user.contains(':'));
        const auto again = rc_credentials::localEngineCredentials(*secure);
        QCOMPARE(again.user, first.user);
        QCOMPARE(again.password, first.password);
        for (const QString& key : own.keys()) QVERIFY(!own.getString(key).value_or(QString()).contains(first.password));
        // A new engine's pair replaces the stored one.
        const auto renewed = rc_credentials::renewEngineCredentials(*secure);
        QVERIFY(renewed.user != first.user && renewed.password != first.password);
        // Reading again returns the renewed pair, so renewing has stored it and not just handed it
        // out.
        QCOMPARE(rc_credentials::localEngineCredentials(*secure).password, renewed.password);

        MemoryPreferenceStore other;
        auto otherSecure = awaitTask(SecureSharedPreferences::open(other));
        const auto elsewhere = rc_credentials::localEngineCredentials(*otherSecure);
        // Another store gets another pair: the credentials are made for each store and are not a
        // fixed or machine-wide value.
        QVERIFY(elsewhere.user != first.user);
        QVERIFY(elsewhere.password != first.password);
    }
};

// Written by hand instead of with a QTEST macro, because the executable also serves as the child
// process of the restart and two-window tests. The application object comes first, since the child
// functions wait on tasks and need an event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Set ahead of the child branches too, which do not pass through initTestCase(), so a child
    // process also keeps to Qt's test locations for standard paths.
    QStandardPaths::setTestModeEnabled(true);
    // The file is argv[2] and the names start at argv[3]; with no names the child just opens the
    // store, initialises and ends.
    if (argc >= 3 && QByteArray(argv[1]) == "--add-connections") {
        QStringList names;
        for (int i = 3; i < argc; ++i) names << QString::fromLocal8Bit(argv[i]);
        return addConnectionsInChild(QString::fromLocal8Bit(argv[2]), names);
    }
    if (argc == 4 && QByteArray(argv[1]) == "--write-connections")
        return writeConnectionsInChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestConnectionController test;
    // The QTEST main macros normally do this; it records the source path that Qt Test uses to find
    // test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_connection_controller.moc"
