// The remote list: a real engine with local, memory and alias remotes, and the stub for failures, races and
// remotes this machine cannot make (S3, Dropbox).
#include <QTest>

#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Keeps the order of the items, so comparing the result checks the sorting as well as the content.
QStringList namesOf(const QList<RemoteItemRef>& items) {
    QStringList out;
    for (const auto& i : items) out << i->name;
    return out;
}

// A stub engine that lists `remotes` and answers "config/get" with each one's configuration.
void serveRemotes(StubEngine& stub, const QMap<QString, QByteArray>& configs, const QStringList& order,
                  int listDelayMs = 0) {
    // The names come from `order` and not from the map, whose keys are sorted. This lets a test
    // choose the engine's order and list a remote that has no configuration.
    Json names = Json::array();
    for (const QString& n : order) names.push_back(toStd(n));
    stub.on("config/listremotes", StubResponse{.body = QByteArray::fromStdString(Json{{"remotes", names}}.dump()),
                                               .headDelayMs = listDelayMs});
    // The map is captured by value because the handler runs for later requests, after this
    // function has returned.
    stub.on("config/get", [configs](const StubRequest& r) {
        const QString name = fromStd(parseJson(r.body).value("name", ""));
        if (!configs.contains(name)) return StubResponse{.status = 500};
        return StubResponse{.body = configs.value(name)};
    });
    // Every remote gets the same capabilities, whichever one is asked about.
    stub.on("operations/fsinfo", StubResponse{.body = R"({"Features":{"PublicLink":true},"Hashes":["sha1"]})"});
}
}  // namespace

// The real engine, with the remotes made once in initTestCase, shows how types, aliases and
// capabilities turn out in practice. The other tests select stubs of their own, and init() puts
// the shared FetchRemoteList back to its initial state before each test.
class TestRemoteList : public QObject {
    Q_OBJECT
    RcloneEngine engine;

private slots:
    void initTestCase() {
        engine.start();
        const auto create = [this](const char* name, const char* type, Json parameters) {
            const auto [status, reply] =
                engine.call(QStringLiteral("config/create"), Json{{"name", name}, {"type", type}, {"parameters", parameters}});
            QCOMPARE(status, 200);
        };
        create("mem", "memory", Json::object());
        create("disk", "local", Json::object());
        create("Zeta", "memory", Json::object());
        // The three aliases cover the kinds of target: a path inside a listed remote, a plain
        // local path, and a remote that does not exist. The engine accepts the last one, so the
        // list has to cope with it.
        create("docs", "alias", Json{{"remote", "disk:sub/dir"}});
        create("home", "alias", Json{{"remote", toStd(engine.dataDir())}});
        create("lost", "alias", Json{{"remote", "gone:x"}});
    }
    void init() {
        app_wiring::resetForTests();
    }

    void loadsSortsAndResolvesTheRealEngine() {
        engine.select();
        FetchRemoteList& list = FetchRemoteList::instance();
        QCOMPARE(list.state(), RemoteListState::initial);
        QList<RemoteListState> seen;
        connect(&list, &FetchRemoteList::stateChanged, this, [&] { seen << list.state(); });
        QVERIFY(awaitTask(list.fetchAllRemoteDetails()));
        // The comparison is exact: a repeated signal or an extra state in between would fail too.
        QCOMPARE(seen, (QList<RemoteListState>{RemoteListState::loading, RemoteListState::success}));
        // Aliases come first, then the other remotes. Within each group upper case sorts before
        // lower case, so "Zeta" precedes "disk".
        QCOMPARE(namesOf(list.remoteItemList()), (QStringList{"docs", "home", "lost", "Zeta", "disk", "mem"}));

        QCOMPARE(list.getRemoteType("docs"), std::optional<QString>("local"));  // the target remote's type
        QCOMPARE(list.getRemoteType("home"), std::optional<QString>("local"));  // a local path
        // The alias points to "gone", which is not in the list, so it has no type; the alias
        // itself is still listed.
        QCOMPARE(list.getRemoteType("lost"), std::nullopt);
        QCOMPARE(list.getRemoteType("mem"), std::optional<QString>("memory"));
        // Resolving leads to the list's entry for the target remote: "disk:sub/dir" gives the item
        // of "disk".
        QCOMPARE(list.resolveRemoteItem("docs"), list.getRemoteItem("disk"));
        QVERIFY(!list.resolveRemoteItem("lost"));
        const RemoteItemRef home = list.resolveRemoteItem("home");
        QVERIFY(home && home->isLocal);
        QCOMPARE(home->remoteType, QStringLiteral("local"));
        // No listed remote stands for a plain path, so the result is a local item named after the
        // whole path. Its "path" option drops the leading slash: "/a/b" would give "a/b".
        QCOMPARE(home->name, engine.dataDir());
        QCOMPARE(home->getTextOption("path"), std::optional<QString>(engine.dataDir().mid(1)));

        // One trailing colon is accepted, as in the engine's own notation, but not two.
        QVERIFY(list.getRemoteItem("mem:"));
        QVERIFY(!list.getRemoteItem("mem::"));
        QVERIFY(!list.getRemoteItem(""));
        QCOMPARE(list.getRemoteItem("docs")->getTextOption("remoteName"), std::optional<QString>("docs"));
        QCOMPARE(list.getRemoteItem("mem")->icon, QStringLiteral("assets/images/remote_icons/memory.png"));

        // The capabilities come in the background, from the engine.
        QVERIFY(waitUntil([&] { return !list.getRemoteItem("mem")->getHashes().isEmpty(); }, 30000));
        QVERIFY(list.getRemoteItem("mem")->getHashes().contains(QStringLiteral("md5")));
        QCOMPARE(list.getRemoteItem("mem")->getFeature(), std::optional<bool>(false));
        QCOMPARE(remoteListStateText(list.state()), QStringLiteral("RemoteListState.success"));
    }

    void stubCases() {
        StubEngine stub;
        stub.select();
        // "broken" appears only in the order and not in the map, so the stub answers its
        // configuration request with 500.
        serveRemotes(stub,
                     {{"b", R"({"type":"memory"})"}, {"A", R"({"type":"drive"})"}, {"z", R"({"type":"alias","remote":"b:"})"},
                      {"notype", R"({})"}, {"wasabi", R"({"type":"s3","provider":"Wasabi"})"},
                      {"aws", R"({"type":"s3","provider":"aws"})"},
                      {"work", R"({"type":"dropbox","dropbox_business":"true"})"},
                      {"home", R"({"type":"Dropbox","dropbox_business":"false"})"}},
                     {"b", "broken", "A", "z", "notype", "wasabi", "aws", "work", "home"});
        FetchRemoteList& list = FetchRemoteList::instance();
        QVERIFY(awaitTask(list.fetchAllRemoteDetails()));
        // "broken" fails its configuration request and is left out.
        QCOMPARE(namesOf(list.remoteItemList()), (QStringList{"z", "A", "aws", "b", "home", "notype", "wasabi", "work"}));
        // A configuration without a type still gives a list entry, with the type "unknown" and the
        // local icon.
        QCOMPARE(list.getRemoteItem("notype")->remoteType, QStringLiteral("unknown"));
        QCOMPARE(list.getRemoteItem("notype")->icon, RemoteItem::localIconPath());
        // An S3 remote takes its provider's icon where there is one, as for Wasabi; "aws" has none
        // of its own and falls back to the S3 icon.
        QCOMPARE(list.getRemoteItem("wasabi")->icon, QStringLiteral("assets/images/remote_icons/Wasabi.png"));
        QCOMPARE(list.getRemoteItem("aws")->icon, QStringLiteral("assets/images/remote_icons/S3.png"));
        QCOMPARE(list.getRemoteItem("aws")->provider, std::optional<QString>("aws"));
        QVERIFY(list.isDropboxBusiness("work"));
        QVERIFY(!list.isDropboxBusiness("home"));
        // A business account's root is written with a slash after the colon; the personal one gets
        // the colon alone.
        QCOMPARE(API::prepareFs("work"), QStringLiteral("work:/"));
        QCOMPARE(API::prepareFs("home"), QStringLiteral("home:"));
        QVERIFY(waitUntil([&] { return list.getRemoteItem("A")->getFeature() == std::optional<bool>(true); }));
    }

    void iconsAndIdentity() {
        // The name "/" alone is enough for the local icon, whatever the type says.
        QCOMPARE(RemoteItem("/", "s3").icon, RemoteItem::localIconPath());
        QCOMPARE(RemoteItem("x", "nosuchtype").icon, RemoteItem::localIconPath());
        QCOMPARE(RemoteItem("x", "drive", {.isLocal = true}).icon, RemoteItem::localIconPath());
        // The provider does not change the icon here: a Koofr remote keeps the Koofr icon with
        // another provider set.
        QCOMPARE(RemoteItem("x", "Koofr", {.provider = "Digistorage"}).icon, QStringLiteral("assets/images/remote_icons/Koofr.png"));
        // The space is removed to form the file name.
        QCOMPARE(RemoteItem::iconPathForType("Google Photos"), QStringLiteral("assets/images/remote_icons/GooglePhotos.png"));
        RemoteItem a("x", "drive", {.displayName = "shown", .path = "p"});
        RemoteItem b("x", "drive", {.path = "p"});
        QVERIFY(a == b);  // the display name takes no part
        // Equal items must have equal hashes, or lookups in hashed containers would miss them. The
        // hash must therefore leave out the display name as well.
        QCOMPARE(a.hash(), b.hash());
        QVERIFY(!(a == RemoteItem("x", "drive", {.path = "q"})));
    }

    void emptyEngineIsASuccess() {
        StubEngine stub;
        stub.select();
        stub.on("config/listremotes", StubResponse{.body = R"({"remotes":[]})"});
        QVERIFY(awaitTask(FetchRemoteList::instance().fetchAllRemoteDetails()));
        QVERIFY(FetchRemoteList::instance().remoteItemList().isEmpty());
        QCOMPARE(FetchRemoteList::instance().state(), RemoteListState::success);
        // With no names to look up, no configuration request may be sent.
        QVERIFY(stub.requestsTo("config/get").isEmpty());
    }

    void failedListKeepsThePreviousOne() {
        StubEngine stub;
        stub.select();
        serveRemotes(stub, {{"a", R"({"type":"memory"})"}}, {"a"});
        FetchRemoteList& list = FetchRemoteList::instance();
        QVERIFY(awaitTask(list.fetchAllRemoteDetails()));
        // Only the reply to the list request is spoilt, so the failure comes from that step and
        // not from the configurations.
        stub.on("config/listremotes", StubResponse{.body = "not json"});
        QVERIFY(!awaitTask(list.fetchAllRemoteDetails()));
        QCOMPARE(list.state(), RemoteListState::error);
        QCOMPARE(namesOf(list.remoteItemList()), QStringList{"a"});
    }

    // A reload asked for while one runs waits for it and reports that one's real result.
    void secondReloadReportsTheFirstOnesResult_data() {
        QTest::addColumn<bool>("firstSucceeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void secondReloadReportsTheFirstOnesResult() {
        QFETCH(bool, firstSucceeds);
        StubEngine stub;
        stub.select();
        // The 300 ms delay keeps the first reload under way while the second one is asked for.
        serveRemotes(stub, {{"a", R"({"type":"memory"})"}}, {"a"}, 300);
        // Registering the same path again replaces the reply that serveRemotes set.
        if (!firstSucceeds) stub.on("config/listremotes", StubResponse{.body = "nope", .headDelayMs = 300});
        FetchRemoteList& list = FetchRemoteList::instance();
        QCoro::Task<bool> first = list.fetchAllRemoteDetails();
        QCoro::Task<bool> second = list.fetchAllRemoteDetails();
        // The second task is awaited first on purpose: it has to wait for the running reload
        // itself and cannot borrow a result already collected.
        QCOMPARE(awaitTask(std::move(second)), firstSucceeds);
        QCOMPARE(awaitTask(std::move(first)), firstSucceeds);
        QCOMPARE(stub.requestsTo("config/listremotes").size(), 1);
    }

    // Another engine selected during a reload: the first engine's reply is dropped and the list shows the
    // engine selected now.
    void selectionChangeDuringAReload() {
        StubEngine slow;
        StubEngine other;
        // Only the list request of the slow engine is delayed, by 400 ms, which leaves time to
        // select the other engine before that reply.
        serveRemotes(slow, {{"old", R"({"type":"memory"})"}}, {"old"}, 400);
        serveRemotes(other, {{"new", R"({"type":"memory"})"}}, {"new"});
        slow.select();
        FetchRemoteList& list = FetchRemoteList::instance();
        QCoro::Task<bool> first = list.fetchAllRemoteDetails();
        QVERIFY(waitUntil([&] { return !slow.requestsTo("config/listremotes").isEmpty(); }));
        other.select();
        // The running reload belongs to another engine, so this call starts its own instead of
        // waiting for that one's result.
        QCoro::Task<bool> second = list.fetchAllRemoteDetails();
        QVERIFY(awaitTask(std::move(second)));
        QVERIFY(!awaitTask(std::move(first)));  // its engine is no longer selected
        QCOMPARE(namesOf(list.remoteItemList()), QStringList{"new"});
        QCOMPARE(list.state(), RemoteListState::success);
        // The first reload stops as soon as its late list arrives; it must not go on to ask the
        // deselected engine for configurations.
        QVERIFY(slow.requestsTo("config/get").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRemoteList)
#include "test_remote_list.moc"
