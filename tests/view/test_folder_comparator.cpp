// The folder comparator on the real engine over temporary trees: the rows of equal, changed and one-sided files
// and folders in depth-first order, relative folder names by whole segments, hashes, a folder that cannot be
// listed, stopping, and the listings that go on while replies wait to be decoded.
#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <algorithm>

#include "base/state_scope.h"
#include "controller/api.h"
#include "controller/app_wiring.h"
#include "controller/provider/file_item_provider.h"
#include "support/await_task.h"
#include "support/case_scope.h"
#include "support/notice_counter.h"
#include "support/rclone_engine.h"
#include "util/user_notice.h"
#include "view/compare/folder_comparator.h"

using namespace test_support;

namespace {
QString kindOf(FileComparisonType t) { return toString(t).mid(QStringLiteral("FileComparisonType.").size()); }

// "<kind> <left name>|<right name>" for every row, in order.
QStringList describe(const QList<CompareItem>& rows) {
    QStringList out;
    for (const CompareItem& r : rows)
        out << kindOf(r.type) + QLatin1Char(' ') + (r.left ? r.left->name : QStringLiteral("-")) + QLatin1Char('|') +
                   (r.right ? r.right->name : QStringLiteral("-"));
    return out;
}
}  // namespace

class TestFolderComparator : public QObject {
    Q_OBJECT
    RcloneEngine engine;
    NoticeCounter presenter;
    std::unique_ptr<StateScope> scope;
    QString root;

    QList<CompareItem> compare(const QString& left, const QString& right, std::optional<QString> hash = std::nullopt,
                               int* batches = nullptr) {
        FolderComparator comparator(QStringLiteral("data"), left, QStringLiteral("data"), right);
        comparator.reset();
        QList<CompareItem> rows;
        int count = 0;
        awaitTask(comparator.compareFolders(left, right, hash, [&](QList<CompareItem> batch) {
            rows.append(batch);
            ++count;
            return true;
        }));
        if (batches) *batches = count;
        return rows;
    }
    void write(const QString& path, const QByteArray& data) { RcloneEngine::writeFile(root + "/" + path, data); }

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
        QDir(root).removeRecursively();
        QDir().mkpath(root);
    }

    void rowsInDepthFirstOrder() {
        write("L/same.txt", "abc");
        write("R/same.txt", "xyz");
        write("L/changed.txt", QByteArray(10, 'a'));
        write("R/changed.txt", QByteArray(12, 'a'));
        write("L/onlyleft.txt", "l");
        write("R/onlyright.txt", "r");
        write("L/both/inner.txt", "1");
        write("R/both/inner.txt", "1");
        write("L/both/deeper/lonely/a.txt", "a");  // a folder the right side lacks, two levels down
        write("L/clash", "a file on the left");
        write("R/clash/c.txt", "a folder on the right");
        const QStringList rows = describe(compare("L", "R"));
        const QStringList expected{
            "notEqual changed.txt|changed.txt",
            "copyToRight clash|-",
            "copyToRight onlyleft.txt|-",
            "equal same.txt|same.txt",
            "copyToLeft -|onlyright.txt",
            "none both|both",
            "equal inner.txt|inner.txt",
            "none both/deeper|-",
            "none both/deeper/lonely|-",
            "copyToRight a.txt|-",
            "none -|clash",
            "copyToLeft -|c.txt",
        };
        // Within one level's file batch the engine's order decides; compare that batch as a set.
        QStringList firstBatch = rows.mid(0, 5), expectedFirst = expected.mid(0, 5);
        firstBatch.sort();
        expectedFirst.sort();
        QCOMPARE(firstBatch, expectedFirst);
        QCOMPARE(rows.mid(5), expected.mid(5));
    }

    // More subfolders than are listed ahead of the walk, some on one side only, some with a folder inside: the
    // rows come in the walk's order (a level's files, then each subfolder's row followed by what is below it;
    // the left folders first, then those only on the right), however the listings finish.
    void manyFoldersKeepTheWalksOrder() {
        constexpr int kCount = 70;
        QStringList leftFirst, rightOnly;
        for (int d = 0; d < kCount; ++d) {
            const QString name = QStringLiteral("d%1").arg(d, 2, 10, QLatin1Char('0'));
            const bool onLeft = d % 7 != 3, onRight = d % 5 != 1 || !onLeft;
            const bool extra = d % 3 == 0, nested = d % 4 == 0;
            QStringList rows;
            const QString l = onLeft ? name : QStringLiteral("-"), r = onRight ? name : QStringLiteral("-");
            rows << QStringLiteral("none %1|%2").arg(l, r);
            if (onLeft) write(QStringLiteral("ML/%1/a.txt").arg(name), "1");
            if (onRight) write(QStringLiteral("MR/%1/a.txt").arg(name), d % 2 ? "22" : "1");
            if (onLeft && extra) write(QStringLiteral("ML/%1/b.txt").arg(name), "b");
            if (onLeft && onRight) rows << (d % 2 ? "notEqual a.txt|a.txt" : "equal a.txt|a.txt");
            else rows << (onLeft ? "copyToRight a.txt|-" : "copyToLeft -|a.txt");
            if (onLeft && extra) rows << "copyToRight b.txt|-";
            if (nested) {
                if (onLeft) write(QStringLiteral("ML/%1/sub/g.txt").arg(name), "g");
                if (onRight) write(QStringLiteral("MR/%1/sub/g.txt").arg(name), "g");
                rows << QStringLiteral("none %1|%2").arg(onLeft ? name + "/sub" : "-", onRight ? name + "/sub" : "-");
                rows << (onLeft && onRight ? "equal g.txt|g.txt" : onLeft ? "copyToRight g.txt|-" : "copyToLeft -|g.txt");
            }
            (onLeft ? leftFirst : rightOnly) << rows;
        }
        int batches = 0;
        const QList<CompareItem> rows = compare("ML", "MR", std::nullopt, &batches);
        QCOMPARE(describe(rows), leftFirst + rightOnly);
        QCOMPARE(batches, int(describe(rows).filter(QStringLiteral("none ")).size()) * 2);
    }

    void emptyFoldersGiveNoBatch() {
        QDir().mkpath(root + "/E1");
        QDir().mkpath(root + "/E2");
        int batches = -1;
        QVERIFY(compare("E1", "E2", std::nullopt, &batches).isEmpty());
        QCOMPARE(batches, 0);
    }

    void relativeNamesByWholeSegments() {
        write("a/sub/x.txt", "1");
        write("ab/sub/x.txt", "1");
        const QList<CompareItem> rows = compare("a", "ab");
        QCOMPARE(describe(rows), (QStringList{"none sub|sub", "equal x.txt|x.txt"}));
        QCOMPARE(FolderComparator::relativePath("ab/sub", "a"), QStringLiteral("ab/sub"));
        QCOMPARE(FolderComparator::relativePath("a/sub", "a"), QStringLiteral("sub"));
        QCOMPARE(FolderComparator::relativePath("sub", ""), QStringLiteral("sub"));
    }

    void hashesDecideBetweenEqualSizes() {
        write("H1/f.txt", "aaaa");
        write("H2/f.txt", "bbbb");
        QCOMPARE(describe(compare("H1", "H2")), QStringList{"equal f.txt|f.txt"});
        const QList<CompareItem> hashed = compare("H1", "H2", QStringLiteral("crc32"));
        QCOMPARE(describe(hashed), QStringList{"notEqual f.txt|f.txt"});
        QVERIFY(hashed[0].left->hash && hashed[0].right->hash);
        write("H2/f.txt", "aaaa");
        QCOMPARE(describe(compare("H1", "H2", QStringLiteral("crc32"))), QStringList{"equal f.txt|f.txt"});
    }

    // A side that cannot be listed is an error row with the reason; its other side is not shown one-sided.
    void unlistableFolderIsAnErrorRow() {
        write("ok/a.txt", "1");
        FolderComparator comparator(QStringLiteral("data"), QStringLiteral("ok"), QStringLiteral("nosuchremote"),
                                    QStringLiteral("x"));
        QList<CompareItem> rows;
        awaitTask(comparator.compareFolders(QStringLiteral("ok"), QStringLiteral("x"), std::nullopt,
                                            [&](QList<CompareItem> batch) {
                                                rows.append(batch);
                                                return true;
                                            }));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].isDir);
        QVERIFY(rows[0].rightListError);
        QVERIFY(!rows[0].leftListError);
        QVERIFY(!rows[0].rightListError->isEmpty());
    }

    void stopEndsTheStream() {
        for (int i = 0; i < 5; ++i) write(QStringLiteral("S1/d%1/f.txt").arg(i), "x");
        QDir().mkpath(root + "/S2");
        FolderComparator comparator(QStringLiteral("data"), QStringLiteral("S1"), QStringLiteral("data"),
                                    QStringLiteral("S2"));
        QList<CompareItem> rows;
        awaitTask(comparator.compareFolders(QStringLiteral("S1"), QStringLiteral("S2"), std::nullopt,
                                            [&](QList<CompareItem> batch) {
                                                rows.append(batch);
                                                comparator.stop();
                                                return true;
                                            }));
        QCOMPARE(rows.size(), 1);  // the first folder row, nothing after the stop
        // A reset starts a new run that goes to its end.
        comparator.reset();
        rows.clear();
        awaitTask(comparator.compareFolders(QStringLiteral("S1"), QStringLiteral("S2"), std::nullopt,
                                            [&](QList<CompareItem> batch) {
                                                rows.append(batch);
                                                return true;
                                            }));
        QCOMPARE(rows.size(), 10);
    }

    // The engine is kept busy while the replies wait to be read: with every worker thread held, so that no reply
    // can be decoded, the listings of the levels ahead are still asked for and answered, many more than may be in
    // flight at once; once the workers are free, the rows are all there.
    void listingsGoOnWhileRepliesWaitToBeDecoded() {
        constexpr int kFolders = 60;
        write("W1/top.txt", "1");
        write("W2/top.txt", "1");
        for (int d = 0; d < kFolders; ++d) {
            write(QStringLiteral("W1/d%1/f.txt").arg(d, 2, 10, QLatin1Char('0')), "1");
            write(QStringLiteral("W2/d%1/f.txt").arg(d, 2, 10, QLatin1Char('0')), "22");
        }
        // The engine's jobs above `after` (every call is one), and how many of them were these questions.
        int asked = 0;
        const auto jobsAbove = [&](qint64 after) {
            ++asked;
            const ApiReply reply = awaitTask(API::send(API::buildRequest(QStringLiteral("job/list"), Json::object())));
            qsizetype count = 0;
            for (const Json& id : reply.jsonObject().value("jobids", Json::array()))
                if (id.get<qint64>() > after) ++count;
            return count;
        };
        const ApiReply before = awaitTask(API::send(API::buildRequest(QStringLiteral("job/list"), Json::object())));
        qint64 baseline = 0;
        for (const Json& id : before.jsonObject().value("jobids", Json::array()))
            baseline = std::max(baseline, id.get<qint64>());

        QSemaphore held;
        QThreadPool* pool = QThreadPool::globalInstance();
        bool released = false;
        qsizetype answered = 0;
        FolderComparator comparator(QStringLiteral("data"), QStringLiteral("W1"), QStringLiteral("data"),
                                    QStringLiteral("W2"));
        QList<CompareItem> rows;
        bool first = true;
        auto run = comparator.compareFolders(QStringLiteral("W1"), QStringLiteral("W2"), std::nullopt,
                                             [&](QList<CompareItem> batch) {
                                                 rows.append(batch);
                                                 // The top level is compared: from now on nothing is decoded.
                                                 if (std::exchange(first, false))
                                                     for (int i = 0; i < pool->maxThreadCount(); ++i)
                                                         pool->start([&held] { held.acquire(); });
                                                 return true;
                                             });
        // A failed check still lets the workers go and the run end.
        const auto end = qScopeGuard([&] {
            if (released) return;
            held.release(pool->maxThreadCount());
            awaitTask(std::move(run));
        });
        QVERIFY(QTest::qWaitFor([&] { return !first; }, 10000));
        // Both sides of every subfolder: the walk lists up to 48 levels ahead.
        QVERIFY2(QTest::qWaitFor([&] { return (answered = jobsAbove(baseline) - asked) >= 2 * 48; }, 10000),
                 qPrintable(QStringLiteral("%1 listings answered while the replies waited; at most %2 may be in flight")
                                .arg(answered)
                                .arg(FolderComparator::kListingsInFlight)));
        QCOMPARE(rows.size(), 1);  // the top level's file, nothing decoded since
        released = true;
        held.release(pool->maxThreadCount());
        awaitTask(std::move(run));
        QCOMPARE(rows.size(), 1 + 2 * kFolders);
        QCOMPARE(describe(rows).filter(QStringLiteral("notEqual f.txt|f.txt")).size(), kFolders);
    }
};

QTEST_MAIN(TestFolderComparator)
#include "test_folder_comparator.moc"
