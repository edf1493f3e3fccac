// Folder listings and the folder check: against the real engine over an alias of a temporary folder (entries,
// folders only, files only, the 3 s cache, names that must survive the trip), and against the stub for the
// request body and what the real engine cannot be made to do (failures on every attempt, replies without a
// list, replies that are not JSON).
// ctest-cost: 36
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include "base/state_scope.h"
#include "controller/app_wiring.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/provider/api_call_log_provider.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/file_list_reply.h"
#include "model/global.h"
#include "model/remote_item.h"
#include "support/await_task.h"
#include "support/case_scope.h"
#include "support/log_lines.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/user_notice.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {
// Names that must reach the engine and come back exactly as they are.
const QString kQuoted = QStringLiteral("it's \"quoted\"");
const QString kBackslash = QStringLiteral("back\\slash");
const QString kGlob = QStringLiteral("glob*?[x]{a,b}");
const QString kUnicode = QStringLiteral("Grüße 日本 €");

FileItemRef folderItem(const QString& remote, const QString& path) {
    auto f = std::make_shared<FileItem>();
    f->IsDir = true;
    f->Remote = remote;
    f->Path = path;
    f->Name = path.mid(path.lastIndexOf('/') + 1);
    f->Size = -1;
    return f;
}

QStringList names(const QList<FileItemRef>& items) {
    QStringList out;
    for (const FileItemRef& i : items) out << i->Name + (i->IsDir ? "/" : "");
    out.sort();
    return out;
}

QByteArray listReply(const Json& list) { return QByteArray::fromStdString(Json{{"list", list}}.dump()); }
Json entry(const QString& name, const QString& path, bool dir) {
    return Json{{"Path", toStd(path)}, {"Name", toStd(name)}, {"Size", dir ? -1 : 3}, {"MimeType", dir ? "inode/directory" : "text/plain"},
                {"ModTime", "2024-01-02T03:04:05Z"}, {"IsDir", dir}};
}
// Every field of an entry and its links, for comparing what two readers made.
QString describe(const FileItem& e) {
    QStringList hashes;
    if (e.Hashes)
        for (auto it = e.Hashes->cbegin(); it != e.Hashes->cend(); ++it) hashes << it.key() + "=" + it.value();
    return QStringList{e.ID.value_or("<none>"), e.IsDir ? "dir" : "file", e.MimeType, e.ModTime, e.Name, e.Path,
                       QString::number(e.Size), e.Hashes ? hashes.join(",") : "<no hashes>", e.Remote.value_or("<none>"),
                       e.Dirty ? "dirty" : "clean", e.DisplayName.value_or("<none>"),
                       QString::number(quintptr(e.parent.get())), QString::number(quintptr(e.remoteItem.get()))}
        .join("|");
}
QStringList describe(const file_list_reply::Decoded& d) {
    QStringList out{d.error};
    for (const FileItemRef& e : d.items) out << describe(*e);
    return out;
}
// A listing of `count` files.
QByteArray manyEntries(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(entry(QString::number(i), QString::number(i), false));
    return listReply(list);
}
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }
}  // namespace

class TestFolderListing : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    std::unique_ptr<StateScope> scope;
    QString root;

    QList<APICallLog> calls() { return scope->read(apiCallLogProvider)->state(); }

private slots:
    void initTestCase() {
        engine.start();
        root = engine.addFolderRemote(QStringLiteral("data"));
        user_notice::install(&presenter);
    }
    void cleanupTestCase() {
        user_notice::install(nullptr);
        root_state::setRootStateRef(nullptr, nullptr);
    }
    void init() {
        scope = selectWithNewScope(engine);
        Global::logger().clear();
        presenter = NoticeCounter{};
        QDir(root).removeRecursively();
        for (const QString& name : {kQuoted, kBackslash, kGlob, kUnicode}) {
            RcloneEngine::writeFile(root + "/docs/" + name + ".txt", "abc");
            QVERIFY(QDir().mkpath(root + "/docs/" + name));
        }
        RcloneEngine::writeFile(root + "/docs/" + kUnicode + "/inner.txt", "x");
    }
    void cleanup() { root_state::setRootStateRef(nullptr, nullptr); }

    // ---- the real engine --------------------------------------------------------------------------------
    void listsTheFolder_data() {
        QTest::addColumn<bool>("dirsOnly");
        QTest::addColumn<bool>("filesOnly");
        QTest::addColumn<QStringList>("expected");
        QStringList dirs, files;
        for (const QString& n : {kQuoted, kBackslash, kGlob, kUnicode}) {
            dirs << n + "/";
            files << n + ".txt";
        }
        QStringList all = dirs + files;
        all.sort();
        dirs.sort();
        files.sort();
        QTest::newRow("everything") << false << false << all;
        QTest::newRow("folders only") << true << false << dirs;
        QTest::newRow("files only") << false << true << files;
    }
    void listsTheFolder() {
        QFETCH(bool, dirsOnly);
        QFETCH(bool, filesOnly);
        QFETCH(QStringList, expected);
        auto remoteItem = std::make_shared<RemoteItem>("data", "alias");
        FileItemRef folder = folderItem("data", "docs");
        folder->remoteItem = remoteItem;
        const QList<FileItemRef> items =
            awaitTask(file_item_provider::fetchChildFileItems(folder, dirsOnly, {.filesOnly = filesOnly}));
        QCOMPARE(names(items), expected);
        for (const FileItemRef& i : items) {
            QCOMPARE(i->Path, "docs/" + i->Name);
            QCOMPARE(i->ID, std::optional<QString>(i->Path));  // the local backend gives no ids
            QCOMPARE(i->Remote, std::optional<QString>("data"));
            QCOMPARE(i->parent, folder);
            QCOMPARE(i->remoteItem, remoteItem);
            QCOMPARE(i->Size, i->IsDir ? qint64(-1) : qint64(3));
        }
        // Below a name with non-ASCII characters, and the root of the remote.
        QCOMPARE(names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "docs/" + kUnicode), false))),
                 QStringList{"inner.txt"});
        QCOMPARE(names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", ""), false))),
                 QStringList{"docs/"});
        QVERIFY(calls().isEmpty());
        QVERIFY(linesAt(LogLevel::error).isEmpty());
    }

    // Replies of a megabyte and more are read on a thread of their own that keeps its reader: big and small
    // folders listed in turn, the big one again after a change, each give exactly their own entries.
    void bigAndSmallFoldersInTurn() {
        const QString stem = QStringLiteral("a long name of the kind that exports make ").repeated(2);
        for (int i = 0; i < 8000; ++i) RcloneEngine::writeFile(root + QStringLiteral("/big/%1%2.txt").arg(stem).arg(i), "x");
        QStringList expected;
        for (int i = 0; i < 8000; ++i) expected << QStringLiteral("%1%2.txt").arg(stem).arg(i);
        expected.sort();
        const auto big = [&] { return names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "big"), false))); };
        const auto small = [&] { return names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "docs"), true))); };
        const QStringList smallNames = small();
        QCOMPARE(smallNames.size(), 4);
        QCOMPARE(big(), expected);
        QCOMPARE(small(), smallNames);
        QVERIFY(QFile::remove(root + "/big/" + expected.takeFirst()));
        QVERIFY(QDir().mkpath(root + "/big/" + kUnicode));
        expected.prepend(kUnicode + "/");
        expected.sort();
        QCOMPARE(big(), expected);
        QVERIFY(linesAt(LogLevel::error).isEmpty());
    }

    // A reply longer than the whole-reply length is read as it arrives (the engine sends its listings in
    // chunks of unannounced length): every length gives the same entries, the big folder and the small one in
    // turn.
    void longRepliesAreReadAsTheyArrive_data() {
        QTest::addColumn<qsizetype>("wholeReplyBytes");
        QTest::newRow("every reply") << qsizetype(0);
        QTest::newRow("past 4 KiB") << qsizetype(4096);
        QTest::newRow("past 1 MiB") << (qsizetype(1) << 20);
    }
    void longRepliesAreReadAsTheyArrive() {
        QFETCH(qsizetype, wholeReplyBytes);
        const QString stem = QStringLiteral("a long name of the kind that exports make ").repeated(2);
        QStringList expected;
        for (int i = 0; i < 8000; ++i) {
            expected << QStringLiteral("%1%2 %3.txt").arg(stem).arg(i).arg(kQuoted);
            RcloneEngine::writeFile(root + "/big/" + expected.last(), "x");
        }
        expected.sort();
        const auto big = [&] { return awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "big"), false)); };
        const QList<FileItemRef> whole = big();
        QCOMPARE(names(whole), expected);
        file_item_provider::setWholeReplyBytesForTests(wholeReplyBytes);
        const auto restore = qScopeGuard([] { file_item_provider::setWholeReplyBytesForTests(file_list_reply::kWholeReplyBytes); });
        for (int turn = 0; turn < 2; ++turn) {
            const QList<FileItemRef> streamed = big();
            QCOMPARE(streamed.size(), whole.size());
            for (qsizetype i = 0; i < whole.size(); ++i) {
                QCOMPARE(streamed[i]->Path, whole[i]->Path);
                QCOMPARE(streamed[i]->Size, whole[i]->Size);
                QCOMPARE(streamed[i]->ModTime, whole[i]->ModTime);
                QCOMPARE(streamed[i]->remoteItem, whole[i]->remoteItem);
                QVERIFY(streamed[i]->parent && streamed[i]->parent->Path == "big");
            }
            QCOMPARE(names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "docs"), true))).size(), 4);
        }
        QVERIFY(linesAt(LogLevel::error).isEmpty());
    }

    // A long reply that stops arriving fails its attempt after the stall limit, and its reader lets go.
    void aLongReplyThatStopsIsAFailedAttempt() {
        StubEngine stub;
        stub.select();
        file_item_provider::setWholeReplyBytesForTests(1024);
        API::setStallTimeoutForTests(300ms);
        const auto restore = qScopeGuard([] {
            file_item_provider::setWholeReplyBytesForTests(file_list_reply::kWholeReplyBytes);
            API::setStallTimeoutForTests(30000ms);
        });
        const QByteArray body = manyEntries(2000);
        stub.on("operations/list", StubResponse{.body = body, .bodyStopsAfter = body.size() / 2});
        const file_item_provider::Listing listing =
            awaitTask(file_item_provider::listChildFileItems(folderItem("data", ""), false, {.maxRetries = 1}));
        QVERIFY(listing.failed);
        QVERIFY(listing.items.isEmpty());
        // it was the stall limit that ended the attempt
        QVERIFY2(listing.error && listing.error->contains("stopped: no data for 300 ms"), qPrintable(listing.error.value_or("<none>")));
        QCOMPARE(calls().size(), 1);
    }

    // Two listings inside 3 s make one request (the second gives the same entries in a new list); a listing
    // after the entry expired asks the engine again. The flags are part of the key. The cache's age is read
    // from a clock the test steps, so that no pace of the machine decides which listing is served from it.
    void cacheHoldsAListingForThreeSeconds() {
        QDateTime now = QDateTime::currentDateTime();
        file_item_provider::setClockForTests([&now] { return now; });
        const auto restore = qScopeGuard([] {
            file_item_provider::setClockForTests(nullptr);
            file_item_provider::clearCacheForTests();  // its entries are stamped by the test's clock
        });
        const QDateTime stored = now;
        FileItemRef folder = folderItem("data", "docs");
        QList<FileItemRef> first =
            awaitTask(file_item_provider::fetchChildFileItems(folder, true, {.maxRetries = 1, .useCache = true}));
        QCOMPARE(first.size(), 4);
        RcloneEngine::writeFile(root + "/docs/later/x.txt", "x");
        now = stored.addMSecs(file_item_provider::kCacheLifetimeMs);  // exactly 3 s old: still fresh
        QList<FileItemRef> second =
            awaitTask(file_item_provider::fetchChildFileItems(folder, true, {.maxRetries = 1, .useCache = true}));
        QCOMPARE(second.size(), 4);  // no request: the new folder is not seen
        for (int i = 0; i < 4; ++i) QCOMPARE(second[i], first[i]);
        second.clear();
        QCOMPARE(first.size(), 4);  // a new list each time
        // Folders only and all entries are cached apart; without the cache the engine is always asked.
        QCOMPARE(awaitTask(file_item_provider::fetchChildFileItems(folder, false, {.useCache = true})).size(), 9);
        QCOMPARE(awaitTask(file_item_provider::fetchChildFileItems(folder, true)).size(), 5);
        now = stored.addMSecs(file_item_provider::kCacheLifetimeMs + 1);
        const QList<FileItemRef> third =
            awaitTask(file_item_provider::fetchChildFileItems(folder, true, {.maxRetries = 1, .useCache = true}));
        QCOMPARE(third.size(), 5);
        QVERIFY(third[0] != first[0]);
    }

    // Asked without media types, the engine leaves them out: every other field is as in a full listing, and
    // such a listing neither reads nor fills the cache.
    void listingWithoutMediaTypes() {
        FileItemRef folder = folderItem("data", "docs");
        const QList<FileItemRef> full = awaitTask(file_item_provider::fetchChildFileItems(folder, false));
        const file_item_provider::FetchOptions bare{.useCache = true, .mimeTypes = false};
        const QList<FileItemRef> slim = awaitTask(file_item_provider::fetchChildFileItems(folder, false, bare));
        QCOMPARE(slim.size(), full.size());
        QVERIFY(!slim.isEmpty());
        for (qsizetype i = 0; i < slim.size(); ++i) {
            QVERIFY(!full[i]->MimeType.isEmpty());
            QCOMPARE(slim[i]->MimeType, QString());
            FileItem withType = *slim[i];
            withType.MimeType = full[i]->MimeType;
            QCOMPARE(describe(withType), describe(*full[i]));
        }
        QVERIFY(!file_item_provider::cachedEntry(file_item_provider::cacheKey(*folder, false, false)));
        const QList<FileItemRef> cached = awaitTask(file_item_provider::fetchChildFileItems(folder, false, {.useCache = true}));
        QCOMPARE(cached.size(), full.size());
        QVERIFY(!cached[0]->MimeType.isEmpty());
        const QList<FileItemRef> again = awaitTask(file_item_provider::fetchChildFileItems(folder, false, bare));
        QVERIFY(again[0] != cached[0]);
        QVERIFY(again[0]->MimeType.isEmpty());
    }

    // An entry past its life is no longer served but stays in the cache until its removal timer fires; a
    // timer that fires while its entry is still fresh by the cache's clock leaves it. The clock is the test's.
    void expiredEntryIsLeftUntilItsTimerRemovesIt() {
        QDateTime now = QDateTime::currentDateTime();
        file_item_provider::setClockForTests([&now] { return now; });
        const auto restore = qScopeGuard([] {
            file_item_provider::setClockForTests(nullptr);
            file_item_provider::clearCacheForTests();
        });
        FileItemRef folder = folderItem("data", "docs");
        awaitTask(file_item_provider::fetchChildFileItems(folder, true, {.useCache = true}));
        const QString key = file_item_provider::cacheKey(*folder, true, false);
        QCOMPARE(key, QString("data:docs:true:false"));
        QVERIFY(file_item_provider::cachedEntry(key));
        QVERIFY(!file_item_provider::cachedEntry(key)->isExpired());
        // The removal timer's first turn (3 s on the wall clock) comes while the entry is fresh by the cache's
        // clock: the entry stays.
        const auto gone = [&] { return !file_item_provider::cachedEntry(key); };
        QVERIFY(!waitUntil(gone, file_item_provider::kCacheLifetimeMs + 1000));
        now = now.addMSecs(file_item_provider::kCacheLifetimeMs + 1);
        QVERIFY(file_item_provider::cachedEntry(key));
        QVERIFY(file_item_provider::cachedEntry(key)->isExpired());
        QVERIFY(waitUntil(gone, 30000));
        // A listing that is not cached leaves nothing behind.
        awaitTask(file_item_provider::fetchChildFileItems(folder, false));
        QVERIFY(!file_item_provider::cachedEntry(file_item_provider::cacheKey(*folder, false, false)));
    }

    void folderWithoutRemoteNameIsNotListed() {
        FileItemRef folder = folderItem("data", "docs");
        folder->Remote.reset();
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(folder, false, {.useCache = true})).isEmpty());
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(folder, false)).isEmpty());
        QVERIFY(Global::logger().lines().isEmpty());
        QVERIFY(calls().isEmpty());
    }

    void checkFolderExists_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("a folder") << "docs" << true;
        QTest::newRow("a folder with quotes") << "docs/" + kQuoted << true;
        QTest::newRow("a folder with a backslash") << "docs/" + kBackslash << true;
        QTest::newRow("a folder with pattern characters") << "docs/" + kGlob << true;
        QTest::newRow("a folder with non-ASCII characters") << "docs/" + kUnicode << true;
        QTest::newRow("the root") << "" << true;
        QTest::newRow("missing") << "docs/nothing" << false;
        QTest::newRow("a file") << "docs/" + kQuoted + ".txt" << false;
    }
    void checkFolderExists() {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        const FileItemRef item = awaitTask(file_item_provider::checkFolderExists("data", path));
        QCOMPARE(bool(item), exists);
        if (item) {
            QCOMPARE(item->Remote, std::optional<QString>("data"));
            QVERIFY(item->IsDir);
            QCOMPARE(item->ID, std::optional<QString>(item->Path));
        }
        QVERIFY(Global::logger().lines().isEmpty() || linesAt(LogLevel::error).isEmpty());
    }

    // The engine answers a folder that it cannot open with an empty list; the listing tells it from an empty
    // folder by the listing's own error count, and is not tried again. The engine runs without root's power to
    // read anything, so that mode 000 holds for it.
    void unreadableFolderIsAFailedListing() {
        RcloneEngine bound;
        bound.start({.withoutReadOverride = true});
        auto own = selectWithNewScope(bound);
        const QString data = bound.addFolderRemote("sealed");
        QVERIFY(QDir().mkpath(data + "/top/empty"));
        RcloneEngine::writeFile(data + "/top/locked/inside.txt", "x");
        QVERIFY(QFile::setPermissions(data + "/top/locked", QFileDevice::Permissions()));
        const auto restore = qScopeGuard([&] { QFile::setPermissions(data + "/top/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });

        // Were it tried again, the attempts would follow at once and each leave its error line.
        file_item_provider::setFirstRetryDelayForTests(0ms);
        const auto restoreDelay = qScopeGuard([] { file_item_provider::setFirstRetryDelayForTests(file_item_provider::kFirstRetryDelay); });
        const file_item_provider::Listing locked =
            awaitTask(file_item_provider::listChildFileItems(folderItem("sealed", "top/locked"), false));
        QVERIFY(locked.failed);
        QVERIFY2(locked.error && locked.error->contains("permission denied"), qPrintable(locked.error.value_or("<none>")));
        const QStringList errors = linesAt(LogLevel::error);
        QCOMPARE(errors.size(), 1);  // one attempt
        QVERIFY2(errors[0].contains("permission denied"), qPrintable(errors[0]));
        QCOMPARE(own->read(apiCallLogProvider)->state().size(), 1);
        QCOMPARE(own->read(apiCallLogProvider)->state()[0].operation, QString("File List"));
        QCOMPARE(own->read(apiCallLogProvider)->state()[0].message, QString("Failed to read the folder: sealed:top/locked"));

        const file_item_provider::Listing empty =
            awaitTask(file_item_provider::listChildFileItems(folderItem("sealed", "top/empty"), false));
        QVERIFY(!empty.failed);
        QVERIFY(empty.items.isEmpty());
        QCOMPARE(names(awaitTask(file_item_provider::fetchChildFileItems(folderItem("sealed", "top"), false))),
                 (QStringList{"empty/", "locked/"}));
        QCOMPARE(own->read(apiCallLogProvider)->state().size(), 1);
        // The statistics of the listings are not left in the engine.
        const auto [status, groups] = bound.call("core/group-list");
        QCOMPARE(status, 200);
        for (const Json& g : groups["groups"]) QVERIFY2(!QString::fromStdString(g.get<std::string>()).startsWith("listing/"), g.dump().c_str());
        root_state::setRootStateRef(nullptr, nullptr);
        scope = selectWithNewScope(engine);
    }

    void checkFolderOfAnUnreachableEngine() {
        app_wiring::resetForTests();
        StubEngine stub;
        ConnectionRef c = stub.connection();
        c->remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneEngine::freePort());
        ConnectionController::instance().setSelectedForTests(c);
        QVERIFY(!awaitTask(file_item_provider::checkFolderExists("data", "docs")));
        QVERIFY(linesAt(LogLevel::error).isEmpty());
        QVERIFY(calls().isEmpty());
    }

    // ---- the stub ---------------------------------------------------------------------------------------
    void requestBodies_data() {
        QTest::addColumn<bool>("dirsOnly");
        QTest::addColumn<bool>("filesOnly");
        QTest::addColumn<QString>("hashType");
        QTest::addColumn<bool>("mimeTypes");
        QTest::addColumn<QString>("body");
        const QString path = "a/" + kQuoted + "/" + kBackslash;
        const std::string remote = toStd(path);
        const auto body = [&](const Json& opt) {
            return QString::fromStdString(Json{{"fs", "data:"}, {"remote", remote}, {"opt", opt}}.dump());
        };
        QTest::newRow("a level of the folder tree")
            << true << false << QString() << true
            << body(Json{{"showOrigIDs", true}, {"showHash", false}, {"dirsOnly", true}});
        QTest::newRow("everything") << false << false << QString() << true
                                    << body(Json{{"showOrigIDs", true}, {"showHash", false}});
        QTest::newRow("files with a hash")
            << false << true << "md5" << true
            << body(Json{{"showOrigIDs", true}, {"showHash", true}, {"filesOnly", true}, {"hashTypes", {"md5"}}});
        QTest::newRow("without media types, with a hash")
            << false << false << "sha1" << false
            << body(Json{{"showOrigIDs", true}, {"showHash", true}, {"hashTypes", {"sha1"}}, {"noMimeType", true}});
    }
    void requestBodies() {
        QFETCH(bool, dirsOnly);
        QFETCH(bool, filesOnly);
        QFETCH(QString, hashType);
        QFETCH(bool, mimeTypes);
        QFETCH(QString, body);
        StubEngine stub;
        stub.select();
        stub.on("operations/list", StubResponse{.body = listReply(Json::array())});
        file_item_provider::FetchOptions options{.filesOnly = filesOnly, .mimeTypes = mimeTypes};
        if (!hashType.isEmpty()) options.hashType = hashType;
        const QString path = "a/" + kQuoted + "/" + kBackslash;
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", path), dirsOnly, options)).isEmpty());
        const auto requests = stub.requestsTo("operations/list");
        QCOMPARE(requests.size(), 1);
        // Each listing names a statistics group of its own; the rest of the body is fixed.
        Json sent = Json::parse(requests[0].body.toStdString());
        QVERIFY(QString::fromStdString(sent.value("_group", std::string())).startsWith("listing/"));
        sent.erase("_group");
        QCOMPARE(QString::fromStdString(sent.dump()), body);
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].headers.value("authorization"), "Basic " + QByteArray("user:pass").toBase64());
    }

    // An element without "ID" takes its path; every element takes the listed folder's remote name.
    void entriesAreCompleted() {
        StubEngine stub;
        stub.select();
        Json withId = entry("b", "d/b", false);
        withId["ID"] = "id-b";
        withId["Remote"] = "elsewhere";
        stub.on("operations/list", StubResponse{.body = listReply(Json::array({entry("a", "d/a", true), withId}))});
        FileItemRef folder = folderItem("data", "d");
        const QList<FileItemRef> items = awaitTask(file_item_provider::fetchChildFileItems(folder, false, {.useCache = true}));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->ID, std::optional<QString>("d/a"));
        QCOMPARE(items[1]->ID, std::optional<QString>("id-b"));
        QCOMPARE(items[1]->Remote, std::optional<QString>("data"));
        QCOMPARE(items[0]->parent, folder);
        // An empty listing is cached as well.
        stub.on("operations/list", StubResponse{.body = listReply(Json::array())});
        FileItemRef empty = folderItem("data", "e");
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(empty, false, {.useCache = true})).isEmpty());
        QVERIFY(file_item_provider::cachedEntry("data:e:false:false"));
    }

    // Status 500 on every attempt: three attempts 1 s and 2 s apart, an error line after each, one
    // engine-call entry, no dialog, an empty result and nothing cached.
    void failureOnEveryAttempt() {
        StubEngine stub;
        stub.select();
        QElapsedTimer clock;
        QList<qint64> arrivals;
        stub.on("operations/list", [&](const StubRequest&) {
            arrivals << clock.elapsed();
            return StubResponse{.status = 500, .body = "{\"error\":\"broken\"}"};
        });
        clock.start();
        file_item_provider::clearRetryWaitsForTests();
        FileItemRef folder = folderItem("data", "docs/" + kUnicode);
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(folder, false, {.useCache = true})).isEmpty());
        QCOMPARE(arrivals.size(), 3);
        // The waits asked for, and that the attempts did wait them (the timers may fire up to 5 % early; how
        // much later they fire is the machine's pace).
        QCOMPARE(file_item_provider::retryWaitsAsked(), (QList<qint64>{1000, 2000}));
        const qint64 firstWait = arrivals[1] - arrivals[0];
        const qint64 secondWait = arrivals[2] - arrivals[1];
        QVERIFY2(firstWait >= 900, qPrintable(QString::number(firstWait)));
        QVERIFY2(secondWait >= 1850, qPrintable(QString::number(secondWait)));
        const auto errors = linesAt(LogLevel::error);
        QCOMPARE(errors.size(), 3);
        for (const QString& message : errors)
            QCOMPARE(message, "fetchChildFileItems - An error occurred: Exception: Failed to load file items: 500, docs/" + kUnicode);
        bool sawReply = false;
        for (const QString& message : linesAt(LogLevel::debug)) sawReply |= message == "responseString: {\"error\":\"broken\"}";
        QVERIFY(sawReply);
        QCOMPARE(calls().size(), 1);
        QCOMPARE(calls()[0].level, QString("ERROR"));
        QCOMPARE(calls()[0].operation, QString("File List"));
        QCOMPARE(calls()[0].status, OperationStatus::failed);
        QCOMPARE(calls()[0].message, "Failed to fetch file items after 3 attempts: data:docs/" + kUnicode);
        QCOMPARE(presenter.networkErrors, 0);
        QVERIFY(!file_item_provider::cachedEntry(file_item_provider::cacheKey(*folder, false, false)));
    }

    // Replies that count as a failed attempt and are retried.
    // The fast reader and the complete one make the same entries, or fail with the same message, whatever the
    // reply holds; well-formed replies read, the others say why.
    void readersOfAReplyAgree_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("entries");  // -1: the reply does not read
        const QByteArray e = "\"Path\":\"a/b\",\"Name\":\"b\",\"Size\":3,\"MimeType\":\"text/plain\",\"ModTime\":\"2024-01-02T03:04:05Z\",\"IsDir\":false";
        const auto one = [&](const QByteArray& extra) { return "{\"list\":[{" + e + extra + "}]}"; };
        QTest::newRow("empty") << QByteArray("{\"list\":[]}") << 0;
        QTest::newRow("plain") << one("") << 1;
        QTest::newRow("every optional key") << one(",\"ID\":\"x1\",\"Hashes\":{\"md5\":\"abc\",\"sha1\":\"def\"},\"Remote\":\"r\",\"Dirty\":true,\"DisplayName\":\"B\"") << 1;
        QTest::newRow("optional keys null") << one(",\"ID\":null,\"Hashes\":null,\"Remote\":null,\"Dirty\":null,\"DisplayName\":null") << 1;
        QTest::newRow("a key twice") << one(",\"Name\":\"c\",\"Size\":4") << 1;
        QTest::newRow("escapes and unicode") << one(",\"Name\":\"it's \\\"q\\\" \\u00e9 \\ud83d\\ude00 Grüße\"") << 1;
        QTest::newRow("unknown keys of any shape") << one(",\"Tier\":{\"a\":[1,{\"b\":null}]},\"O\":[[]],\"N\":1.5") << 1;
        QTest::newRow("keys around the list") << QByteArray("{\"a\":{\"list\":1},\"list\":[{" + e + "}],\"z\":[]}") << 1;
        QTest::newRow("many entries") << QByteArray("{\"list\":[" + ("{" + e + "},").repeated(300) + "{" + e + "}]}") << 301;
        QTest::newRow("nesting at the limit") << one(",\"X\":" + nested(kMaxJsonDepth - 3)) << 1;
        QTest::newRow("nesting past the limit") << one(",\"X\":" + nested(kMaxJsonDepth - 2)) << -1;
        QTest::newRow("size not whole") << one(",\"Size\":1.0") << -1;
        QTest::newRow("size with exponent") << one(",\"Size\":1e3") << -1;
        QTest::newRow("size minus zero") << one(",\"Size\":-0") << 1;
        QTest::newRow("size past 64 bits") << one(",\"Size\":18446744073709551615") << -1;
        QTest::newRow("size a text") << one(",\"Size\":\"3\"") << -1;
        QTest::newRow("name not a text") << one(",\"Name\":5") << -1;
        QTest::newRow("flag not a flag") << one(",\"IsDir\":\"yes\"") << -1;
        QTest::newRow("hash not a text") << one(",\"Hashes\":{\"md5\":1}") << -1;
        QTest::newRow("hashes an array") << one(",\"Hashes\":[\"a\"]") << -1;
        QTest::newRow("a required key missing") << QByteArray("{\"list\":[{\"Name\":\"x\",\"Path\":\"x\"}]}") << -1;
        QTest::newRow("an element an array") << QByteArray("{\"list\":[[]]}") << -1;
        QTest::newRow("an element a number") << QByteArray("{\"list\":[1,{" + e + "}]}") << 1;
        QTest::newRow("two lists") << QByteArray("{\"list\":[{" + e + "}],\"list\":[{" + e + "}]}") << 2;
        QTest::newRow("list an object") << QByteArray("{\"list\":{}}") << -1;
        QTest::newRow("no list") << QByteArray("{\"items\":[]}") << -1;
        QTest::newRow("top an array") << QByteArray("[{\"list\":[]}]") << -1;
        QTest::newRow("top a number") << QByteArray("5") << -1;
        QTest::newRow("cut short") << one("").chopped(3) << -1;
        QTest::newRow("text after the end") << one("") + " x" << -1;
        QTest::newRow("bad UTF-8 in a name") << one(",\"Name\":\"\xff\xfe\"") << -1;
        QTest::newRow("empty body") << QByteArray() << -1;
    }
    void readersOfAReplyAgree() {
        QFETCH(QByteArray, body);
        QThreadPool pool;
        QFETCH(int, entries);
        const file_list_reply::Links links{folderItem("r", "a"), QStringLiteral("data"),
                                           std::make_shared<RemoteItem>(QStringLiteral("data"), QStringLiteral("alias"))};
        // the fast reader may read the body where it lies, with room behind it, or from a copy
        QByteArray roomy = body;
        roomy.reserve(body.size() + 100);
        for (const QByteArray& b : {body, roomy}) {
            const file_list_reply::Decoded fast = file_list_reply::decode(b, links);
            const file_list_reply::Decoded complete = file_list_reply::decodeComplete(b, links);
            QCOMPARE(describe(fast), describe(complete));
            // a reply read as it arrives, in slices that cut keys, texts and escapes anywhere
            for (const qsizetype slice : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
                file_list_reply::StreamReader streamed(links, {}, &pool);
                for (qsizetype at = 0; at < b.size(); at += slice) streamed.feed(b.mid(at, slice));
                QCOMPARE(describe(streamed.finish().result()), describe(complete));
            }
            QCOMPARE(fast.error.isEmpty(), entries >= 0);
            QCOMPARE(int(fast.items.size()), qMax(entries, 0));
            for (const FileItemRef& item : fast.items) {
                QCOMPARE(item->Remote, std::optional<QString>("data"));
                QCOMPARE(item->parent, links.folder);
                QCOMPARE(item->remoteItem, links.root);
                QVERIFY(item->ID);
            }
        }
    }

    // "MimeType" is required unless the listing asked without media types; both readers agree either way.
    void mediaTypeRequiredWhenAsked_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("entries");  // -1: the reply does not read
        const QByteArray e = "\"Path\":\"a/b\",\"Name\":\"b\",\"Size\":3,\"ModTime\":\"2024-01-02T03:04:05Z\",\"IsDir\":false";
        const QByteArray with = "{\"list\":[{" + e + ",\"MimeType\":\"text/plain\"}]}";
        const QByteArray without = "{\"list\":[{" + e + "}]}";
        QTest::newRow("asked, given") << with << true << 1;
        QTest::newRow("asked, missing") << without << true << -1;
        QTest::newRow("not asked, missing") << without << false << 1;
        QTest::newRow("not asked, given anyway") << with << false << 1;
        QTest::newRow("not asked, not a text") << QByteArray("{\"list\":[{" + e + ",\"MimeType\":1}]}") << false << -1;
        QTest::newRow("not asked, another key missing")
            << QByteArray("{\"list\":[{\"Path\":\"a/b\",\"Name\":\"b\",\"Size\":3,\"IsDir\":false}]}") << false << -1;
    }
    void mediaTypeRequiredWhenAsked() {
        QFETCH(QByteArray, body);
        QFETCH(bool, asked);
        QFETCH(int, entries);
        const file_list_reply::Links links{folderItem("r", "a"), QStringLiteral("data"), nullptr};
        const file_list_reply::Asked what{.mimeType = asked};
        const file_list_reply::Decoded fast = file_list_reply::decode(body, links, what);
        const file_list_reply::Decoded complete = file_list_reply::decodeComplete(body, links, what);
        QCOMPARE(describe(fast), describe(complete));
        QCOMPARE(int(fast.items.size()), qMax(entries, 0));
        QCOMPARE(fast.error.isEmpty(), entries >= 0);
    }

    void unusableRepliesAreRetried_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("wholeReplyBytes");  // longer replies are read as they arrive
        const QList<std::pair<const char*, QByteArray>> bodies{
            {"200 without list", "{\"items\":[]}"},
            {"list not an array", "{\"list\":{}}"},
            {"not JSON", "<html>oops</html>"},
            {"an element that is not an entry", "{\"list\":[{\"Name\":\"x\"}]}"},
            {"cut short after many entries", manyEntries(2000).chopped(5)}};
        for (const auto& [name, body] : bodies) {
            QTest::addRow("%s, read whole", name) << body << file_list_reply::kWholeReplyBytes;
            QTest::addRow("%s, read as it arrives", name) << body << qsizetype(0);
        }
    }
    void unusableRepliesAreRetried() {
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, wholeReplyBytes);
        file_item_provider::setWholeReplyBytesForTests(wholeReplyBytes);
        const auto restore = qScopeGuard([] { file_item_provider::setWholeReplyBytesForTests(file_list_reply::kWholeReplyBytes); });
        StubEngine stub;
        stub.select();
        int attempts = 0;
        stub.on("operations/list", [&](const StubRequest&) {
            ++attempts;
            if (attempts == 1) return StubResponse{.body = body, .contentType = "text/html"};
            return StubResponse{.body = listReply(Json::array({entry("a", "a", false)}))};
        });
        const auto items = awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", ""), false));
        QCOMPARE(attempts, 2);
        QCOMPARE(names(items), QStringList{"a"});
        QCOMPARE(linesAt(LogLevel::error).size(), 1);
        QVERIFY(linesAt(LogLevel::error)[0].startsWith("fetchChildFileItems - An error occurred: "));
        QVERIFY(calls().isEmpty());
    }

    void attemptCounts_data() {
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("entries");  // engine-call entries
        QTest::newRow("one attempt") << 1 << 1 << 1;
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("fewer than none") << -2 << 0 << 0;
    }
    void attemptCounts() {
        QFETCH(int, maxRetries);
        QFETCH(int, requests);
        QFETCH(int, entries);
        StubEngine stub;
        stub.select();
        stub.on("operations/list", StubResponse{.body = "not json"});
        // No wait after the last attempt: with a wait of an hour before a next one, the listing still ends.
        file_item_provider::setFirstRetryDelayForTests(std::chrono::hours(1));
        const auto restoreDelay = qScopeGuard([] { file_item_provider::setFirstRetryDelayForTests(file_item_provider::kFirstRetryDelay); });
        bool done = false;
        QList<FileItemRef> items{folderItem("data", "placeholder")};
        auto run = [&]() -> QCoro::Task<void> {
            items = co_await file_item_provider::fetchChildFileItems(folderItem("data", "x"), false, {.maxRetries = maxRetries});
            done = true;
        };
        QCoro::Task<void> task = run();
        QVERIFY(waitUntil([&] { return done; }, 60000));
        QVERIFY(items.isEmpty());
        QCOMPARE(stub.requestsTo("operations/list").size(), requests);
        QCOMPARE(calls().size(), entries);
        if (entries) QCOMPARE(calls()[0].message, QString("Failed to fetch file items after 1 attempts: data:x"));
    }

    // Without the main page's handle the final failure is only in the application log.
    void failureWithoutRootState() {
        root_state::setRootStateRef(nullptr, nullptr);
        StubEngine stub;
        stub.select();
        stub.on("operations/list", StubResponse{.status = 503});
        QVERIFY(awaitTask(file_item_provider::fetchChildFileItems(folderItem("data", "x"), false, {.maxRetries = 1})).isEmpty());
        QVERIFY(calls().isEmpty());
        QCOMPARE(linesAt(LogLevel::error).size(), 1);
    }

    void checkFolderOnTheStub_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        const QByteArray item = QByteArray::fromStdString(Json{{"item", entry(kGlob, "d/" + kGlob, true)}}.dump());
        QTest::newRow("a folder") << 200 << item << true;
        QTest::newRow("not found") << 404 << item << false;
        QTest::newRow("item null") << 200 << QByteArray("{\"item\":null}") << false;
        QTest::newRow("no item") << 200 << QByteArray("{}") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("nope") << false;
    }
    void checkFolderOnTheStub() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        StubEngine stub;
        stub.select();
        stub.on("operations/stat", StubResponse{.status = status, .body = body});
        const FileItemRef item = awaitTask(file_item_provider::checkFolderExists("gdrive:", "d/" + kGlob));
        QCOMPARE(bool(item), found);
        if (item) {
            QCOMPARE(item->Remote, std::optional<QString>("gdrive:"));
            QCOMPARE(item->Name, kGlob);
        }
        const auto requests = stub.requestsTo("operations/stat");
        QCOMPARE(requests.size(), 1);
        const Json expected{{"fs", "gdrive:"}, {"remote", toStd("d/" + kGlob)},
                            {"opt", {{"showOrigIDs", true}, {"showHash", false}, {"dirsOnly", true}}}};
        QCOMPARE(QString::fromUtf8(requests[0].body), QString::fromStdString(expected.dump()));
        QVERIFY(Global::logger().lines().isEmpty() || linesAt(LogLevel::error).isEmpty());
        QVERIFY(calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFolderListing)
#include "test_folder_listing.moc"
