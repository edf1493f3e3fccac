// The provider list and remote configuration against the real engine (create from the provider list, alias,
// delete), the option rules on a table of cases, and the stub for a slow or refusing engine.
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/providers.h"
#include "controller/remote_controller.h"
#include "model/global.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"

using namespace test_support;

namespace {
// The result points into the provider list, so use it before another load replaces that list. It
// is null when no name matches, and the match is case-sensitive.
const ProviderItem* findProvider(const QString& name) {
    for (const ProviderItem& p : Providers::instance().providers())
        if (p.name == name) return &p;
    return nullptr;
}

// The result points into p.options and is valid only as long as p is alive and its options are
// unchanged.
const Option* findOption(const ProviderItem& p, const QString& name) {
    for (const Option& o : p.options)
        if (o.name == name) return &o;
    return nullptr;
}

Option option(const QString& name, const std::optional<QString>& filter, const QString& value, bool isSet) {
    Option o(name, name, QStringLiteral("help"), std::nullopt, filter, {}, false, false, false, QString(),
             QStringLiteral("string"));
    // The value goes into the editor and not into the default, because the editor's text is what
    // the parameter tests expect to be sent.
    o.valueEditor->setText(value);
    o.isSet = isSet;
    return o;
}
}  // namespace

// One real engine is started once and serves the whole class, while stub engines take over where a
// test needs a delay, a refusal or a request count. Whatever a test creates in the real engine
// stays there until it is deleted, so such tests clean up after themselves.
class TestProviders : public QObject {
    Q_OBJECT
    RcloneEngine engine;

private slots:
    void initTestCase() {
        engine.start();
        // The remote is made by a direct call to the engine, so the set-up does not depend on the
        // controllers under test.
        const auto [status, reply] = engine.call(QStringLiteral("config/create"),
                                                 Json{{"name", "disk"}, {"type", "local"}, {"parameters", Json::object()}});
        QCOMPARE(status, 200);
    }
    void init() {
        // This clears what the controllers hold, such as the provider list, but not the real
        // engine's remotes: "disk" is created once and is still there for later tests.
        app_wiring::resetForTests();
    }

    void loadsAndAdjustsTheRealEnginesProviders() {
        engine.select();
        awaitTask(Providers::instance().init());
        // A lower bound and not an exact count, so that engines with a different number of
        // providers pass.
        QVERIFY(Providers::instance().providers().size() > 30);
        QVERIFY(!Providers::instance().isFetching());
        const ProviderItem* alias = findProvider("alias");
        QVERIFY(alias && findOption(*alias, "remote"));
        QVERIFY(!findOption(*alias, "remote")->help.contains(QLatin1Char('\n')));
        const ProviderItem* s3 = findProvider("s3");
        QVERIFY(s3 && findOption(*s3, "provider")->required);
        const ProviderItem* dropbox = findProvider("dropbox");
        QVERIFY(dropbox);
        // Taken by position: the option has to come last in dropbox's list, and the check on s3
        // below shows that it is not added to every provider.
        const Option& business = dropbox->options.last();
        QCOMPARE(business.name, QStringLiteral("dropbox_business"));
        QCOMPARE(business.type, QStringLiteral("bool"));
        QCOMPARE(business.defaultStr, QStringLiteral("false"));
        QVERIFY(business.advanced && !business.required);
        QVERIFY(!findOption(*s3, "dropbox_business"));
        const ProviderItem* drive = findProvider("drive");
        QVERIFY(findOption(*drive, "client_id")->advanced && findOption(*drive, "client_secret")->advanced);
        const Option* noCheck = findOption(*s3, "no_check_bucket");
        QVERIFY(noCheck && !noCheck->advanced && noCheck->isSet);
        QCOMPARE(noCheck->defaultStr, QStringLiteral("true"));
        QCOMPARE(noCheck->valueEditor->text(), QStringLiteral("false"));  // still the engine's default
        // The copy builds its editors anew from defaultStr. That is why no_check_bucket reads
        // "true" in the copy while the editor in the loaded list still reads "false".
        const ProviderItem copy = ProviderItem::copy(*s3);
        QCOMPARE(findOption(copy, "no_check_bucket")->valueEditor->text(), QStringLiteral("true"));
        // Separate editors keep text typed for one remote out of the shared provider list.
        QVERIFY(findOption(copy, "provider")->valueEditor != findOption(*s3, "provider")->valueEditor);
    }

    void createsAndDeletesARemoteFromTheProviderList() {
        engine.select();
        awaitTask(Providers::instance().init());
        // createRemote gets a copy, so the entry in the shared list is not the one handed over.
        ProviderItem memory = ProviderItem::copy(*findProvider("memory"));
        QString buffer;
        QVERIFY(awaitTask(RemoteController::instance().createRemote("scratch", memory, &buffer)));
        QVERIFY(buffer.isEmpty());
        QVERIFY(RemoteController::instance().remoteNameExists("scratch"));  // the list was reloaded
        // Remote names are compared with case, so "Scratch" is a different name from "scratch".
        QVERIFY(!RemoteController::instance().remoteNameExists("Scratch"));
        // The engine is asked directly, because the controller's own list could name a remote that
        // the engine never stored.
        QCOMPARE(engine.call("config/get", Json{{"name", "scratch"}}).second.value("type", ""), std::string("memory"));
        QVERIFY(awaitTask(RemoteController::instance().deleteRemote("scratch")));
        QVERIFY(!RemoteController::instance().remoteNameExists("scratch"));
        // Only the remote from initTestCase may be left. This fails if the deletion did not reach
        // the engine or if an earlier test left a remote behind.
        QVERIFY(engine.call("config/listremotes").second.at("remotes") == Json::array({"disk"}));
    }

    void refusedCreateFillsTheBuffer() {
        engine.select();
        // An item without options is enough here, since the engine refuses the unknown type and
        // its message names that type.
        ProviderItem bogus;
        bogus.name = QStringLiteral("nosuchbackend");
        QString buffer;
        QVERIFY(!awaitTask(RemoteController::instance().createRemote("bad", bogus, &buffer)));
        QVERIFY2(buffer.contains(QStringLiteral("nosuchbackend")), qPrintable(buffer));
    }

    void createsAnAlias() {
        engine.select();
        awaitTask(Providers::instance().init());
        awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails());
        // The space in the name becomes an underscore, giving "my_docs", and the target is joined
        // from remote and path: "disk" and "Documents/Work" give "disk:Documents/Work".
        QVERIFY(awaitTask(RemoteController::instance().createAlias("my docs", "Documents/Work", "disk")));
        const Json alias = engine.call("config/get", Json{{"name", "my_docs"}}).second;
        QCOMPARE(alias.value("type", ""), std::string("alias"));
        QCOMPARE(alias.value("remote", ""), std::string("disk:Documents/Work"));
        // The list was fetched before the alias existed, so finding it here shows that createAlias
        // brings the list up to date. The type is that of the target: my_docs leads to disk, which
        // is local.
        QCOMPARE(FetchRemoteList::instance().getRemoteType("my_docs"), std::optional<QString>("local"));
        // A local path with no remote name is the target itself.
        QVERIFY(awaitTask(RemoteController::instance().createAlias("tmp", engine.dataDir(), "")));
        QCOMPARE(engine.call("config/get", Json{{"name", "tmp"}}).second.value("remote", ""), toStd(engine.dataDir()));
        // A taken name is refused.
        QVERIFY(!awaitTask(RemoteController::instance().createAlias("my docs", "Other", "disk")));
        // The refused call must also leave the existing alias alone; its target is still the first
        // one and not "disk:Other".
        QCOMPARE(engine.call("config/get", Json{{"name", "my_docs"}}).second.value("remote", ""),
                 std::string("disk:Documents/Work"));
        QVERIFY(awaitTask(RemoteController::instance().deleteRemote("my_docs")));
        QVERIFY(awaitTask(RemoteController::instance().deleteRemote("tmp")));
    }

    void parameters_data() {
        // "-" stands for "none" because an empty string is a case of its own, both as a filter and
        // as a sent value.
        QTest::addColumn<QString>("filter");  // "-" for none
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("sent");  // "-" when not sent
        QTest::newRow("for Minio") << "AWS,Minio" << "v" << true << "v";
        QTest::newRow("for AWS only") << "AWS" << "v" << true << "-";
        // The leading "!" negates the whole comma-separated list, so Minio is excluded here as
        // well as AWS.
        QTest::newRow("not for Minio") << "!AWS,Minio" << "v" << true << "-";
        // An empty value is still sent when the option has a filter that matches, whereas the row
        // "no filter, cleared" shows it left out when there is no filter.
        QTest::newRow("not for AWS, empty") << "!AWS" << "" << true << "";
        // The filter lets Minio through, but an option that is not set is left out whatever its
        // value.
        QTest::newRow("not for AWS, unset") << "!AWS" << "v" << false << "-";
        QTest::newRow("no filter, trimmed") << "-" << "  v \t" << true << "v";
        QTest::newRow("no filter, cleared") << "-" << "" << true << "-";
        QTest::newRow("no filter, unset") << "-" << "v" << false << "-";
        // An empty filter does not restrict the option to any provider.
        QTest::newRow("empty filter") << "" << "v" << true << "v";
    }
    void parameters() {
        QFETCH(QString, filter);
        QFETCH(QString, value);
        QFETCH(bool, isSet);
        QFETCH(QString, sent);
        ProviderItem p;
        p.name = QStringLiteral("s3");
        // The first option fixes the selected provider as Minio, and the filter of "x" is judged
        // against that name.
        p.options << option("provider", std::nullopt, "Minio", true)
                  << option("x", filter == "-" ? std::nullopt : std::optional<QString>(filter), value, isSet);
        QCOMPARE(RemoteController::_getSelectedProvider(p), QStringLiteral("Minio"));
        const QMap<QString, QString> params = RemoteController::_getParameters(p, "Minio");
        // Presence is checked apart from the value, because QMap::value() returns an empty string
        // for a missing key too and would hide the difference between "sent empty" and "not sent".
        QCOMPARE(params.contains("x"), sent != "-");
        if (sent != "-") QCOMPARE(params.value("x"), sent);
    }

    void secondLoadReturnsAtOnce() {
        StubEngine stub;
        stub.select();
        stub.on("config/providers", StubResponse{.body = R"({"providers":[{"Name":"a","Description":"A"}]})", .headDelayMs = 300});
        QCoro::Task<void> first = Providers::instance().fetchProviders();
        QVERIFY(Providers::instance().isFetching());
        // The first load is held for 300 ms. This second call returns without waiting, so the list
        // is still empty afterwards, and only one request reaches the engine.
        awaitTask(Providers::instance().fetchProviders());
        QVERIFY(Providers::instance().providers().isEmpty());
        awaitTask(std::move(first));
        QCOMPARE(Providers::instance().providers().size(), 1);
        QCOMPARE(stub.requestsTo("config/providers").size(), 1);
        // An element without a required key keeps the previous list whole.
        stub.on("config/providers", StubResponse{.body = R"({"providers":[{"Name":"a","Description":"A"},{"Name":"b"}]})"});
        // "b" has no Description. The call ends without an exception, not even the valid "a" is
        // taken from this reply, and the fetching flag is cleared so that later loads can run.
        awaitTask(Providers::instance().fetchProviders());
        QCOMPARE(Providers::instance().providers().size(), 1);
        QVERIFY(!Providers::instance().isFetching());
    }

    // The start-up's load finds the selection's load under way: it waits for that one and then tells how it
    // went, without a second request (a load under way is no failure).
    void initWaitsForTheLoadUnderWay_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("loaded") << 200 << true;
        QTest::newRow("refused") << 500 << false;
    }
    void initWaitsForTheLoadUnderWay() {
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        StubEngine stub;
        stub.select();
        // Both rows send the same valid body, so the outcome depends on the status alone: the list
        // from a 500 reply must not be used.
        stub.on("config/providers",
                StubResponse{.status = status, .body = R"({"providers":[{"Name":"a","Description":"A"}]})", .headDelayMs = 300});
        QCoro::Task<void> underWay = Providers::instance().fetchProviders();
        QVERIFY(Providers::instance().isFetching());
        // Unlike a second fetchProviders(), which returns at once, init() comes back only when the
        // running load has ended.
        awaitTask(Providers::instance().init());
        QVERIFY(!Providers::instance().isFetching());
        QCOMPARE(Providers::instance().lastFetchSucceeded(), succeeded);
        QCOMPARE(Providers::instance().providers().size(), succeeded ? 1 : 0);
        QCOMPARE(stub.requestsTo("config/providers").size(), 1);
        awaitTask(std::move(underWay));
    }

    void providersOfAnEngineNoLongerSelectedAreDropped() {
        StubEngine slow;
        StubEngine other;
        slow.on("config/providers", StubResponse{.body = R"({"providers":[{"Name":"a","Description":"A"}]})", .headDelayMs = 300});
        slow.select();
        QCoro::Task<void> load = Providers::instance().fetchProviders();
        // The engine is switched only once the request has arrived, so that the reply really
        // belongs to an engine that is no longer selected.
        QVERIFY(waitUntil([&] { return !slow.requestsTo("config/providers").isEmpty(); }));
        other.select();
        awaitTask(std::move(load));
        QVERIFY(Providers::instance().providers().isEmpty());
    }

    // The old engine's load still runs when another engine is selected: the new engine's list is loaded all
    // the same, and the old load's end neither replaces it nor ends the new load's "fetching". The new engine
    // answers seconds after the old one, so that the old one's end is seen first however slow the machine.
    void newSelectionLoadsWhileTheOldLoadRuns() {
        StubEngine slow;
        slow.on("config/providers", StubResponse{.body = R"({"providers":[{"Name":"a","Description":"A"}]})", .headDelayMs = 800});
        slow.select();
        QCoro::Task<void> old = Providers::instance().fetchProviders();
        QVERIFY(waitUntil([&] { return !slow.requestsTo("config/providers").isEmpty(); }));

        StubEngine late;
        // The late request starts after the slow one, so its reply is due at least 3000 - 800 =
        // 2200 ms after the old one. The checks between the two awaits rely on that gap.
        late.on("config/providers", StubResponse{.body = R"({"providers":[{"Name":"b","Description":"B"}]})", .headDelayMs = 3000});
        late.select();
        // A load under way blocks a new one only for the same engine; here the running load
        // belongs to another one, so a request must go out.
        QCoro::Task<void> second = Providers::instance().fetchProviders();
        QVERIFY(waitUntil([&] { return !late.requestsTo("config/providers").isEmpty(); }));
        awaitTask(std::move(old));
        QVERIFY(Providers::instance().providers().isEmpty());  // the old engine's reply is dropped
        QVERIFY(Providers::instance().isFetching());           // the new engine's load still runs
        awaitTask(std::move(second));
        QCOMPARE(Providers::instance().providers().value(0).name, QStringLiteral("b"));
        QVERIFY(!Providers::instance().isFetching());

        // The real engine selected while a slow engine's load runs.
        slow.select();
        QCoro::Task<void> third = Providers::instance().fetchProviders();
        // The slow engine already answered one request above, so the count of 2 marks the arrival
        // of the new one.
        QVERIFY(waitUntil([&] { return slow.requestsTo("config/providers").size() == 2; }));
        engine.select();
        awaitTask(Providers::instance().fetchProviders());
        QVERIFY(Providers::instance().providers().size() > 30);
        awaitTask(std::move(third));
        // The real engine's list must still be there after the slow engine's load has ended,
        // whichever of the two replies came first.
        QVERIFY(findProvider("alias"));
        QVERIFY(!Providers::instance().isFetching());
    }

    void updateLogsNamesButNoValues() {
        StubEngine stub;
        stub.select();
        stub.on("config/update", StubResponse{.status = 500, .body = R"({"error":"refused"})"});
        ProviderItem p;
        p.name = QStringLiteral("sftp");
        p.options << option("pass", std::nullopt, "s3cr3t-value", true);
        QString buffer;
        QVERIFY(!awaitTask(RemoteController::instance().updateRemote("box", p, &buffer)));
        // The buffer receives the text of the "error" field and not the whole JSON body.
        QCOMPARE(buffer, QStringLiteral("refused"));
        // The value has to reach the engine in full; otherwise its absence from the log would
        // prove nothing.
        QCOMPARE(stub.requestsTo("config/update").value(0).body, QByteArray(R"({"name":"box","parameters":{"pass":"s3cr3t-value"}})"));
        // Only the beginning of the value is searched for, so a log line that holds a shortened
        // form fails as well.
        for (const LogLine& l : Global::logger().lines()) QVERIFY(!l.message.contains(QStringLiteral("s3cr3t")));
    }
};

QTEST_GUILESS_MAIN(TestProviders)
#include "test_providers.moc"
