// The small runtime: the state scope with its overrides, and the first-in first-out asynchronous lock.
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include "base/async_lock.h"
#include "base/notifier.h"
#include "base/state_scope.h"
#include "base/task.h"
#include "support/await_task.h"

namespace {
// Exercises the state scope, the notifier and the asynchronous lock and gate with small helpers.
// Counter counts its constructions and records the name of each destroyed instance in static
// members, which show when a StateScope makes and frees what it provides; the static members are
// shared by the tests, so a test clears what it checks. The lock tests start coroutines detached
// and wait until their recorded effects appear.
struct Counter : Notifier<int> {
    static inline int made = 0;
    static inline QList<QString> destroyed;
    QString name;
    explicit Counter(QString n = QStringLiteral("default")) : name(std::move(n)) { ++made; }
    ~Counter() override { destroyed << name; }
};
inline const Provider<Counter> counterProvider{"counter", [](StateScope&) { return std::make_unique<Counter>(); }};
struct Other {
    Counter* dependency;
};
// Reads the Counter through the scope it is given, so an override of counterProvider in that scope
// reaches Other too. The pointer is borrowed: the scope owns the Counter.
inline const Provider<Other> otherProvider{
    "other", [](StateScope& s) { return std::make_unique<Other>(Other{s.read(counterProvider)}); }};

// Writes id once the lock is held and -id just before the guard goes, so an undisturbed hold shows
// as a neighbouring pair such as 3, -3. Lock and list are taken by reference and must outlive the
// coroutine.
QCoro::Task<void> holdAndRecord(AsyncLock& lock, QList<int>& order, int id, int holdMs) {
    auto guard = co_await lock.lock();
    order << id;
    if (holdMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(holdMs));
    order << -id;
}
}  // namespace

class TestRuntime : public QObject {
    Q_OBJECT
private slots:
    void scopeCreatesOnFirstReadAndOwns() {
        Counter::made = 0;
        Counter::destroyed.clear();
        {
            StateScope scope;
            QVERIFY(!scope.has(counterProvider));
            Counter* a = scope.read(counterProvider);
            QCOMPARE(scope.read(counterProvider), a);
            QCOMPARE(scope.read(otherProvider)->dependency, a);
            QCOMPARE(Counter::made, 1);
        }
        // One entry after the scope has ended: the Counter is freed once, although two reads and
        // Other shared it.
        QCOMPARE(Counter::destroyed, QList<QString>{QStringLiteral("default")});
    }

    void overridesReplaceTheRecipe() {
        StateScope scope;
        scope.overrideWith(counterProvider, [](StateScope&) { return std::make_unique<Counter>(QStringLiteral("test")); });
        QCOMPARE(scope.read(counterProvider)->name, QStringLiteral("test"));
        QCOMPARE(scope.read(otherProvider)->dependency->name, QStringLiteral("test"));

        Counter outside(QStringLiteral("outside"));
        // Cleared after `outside` is made, so that an entry found below could come only from the
        // inner scope. The outer scope still holds its own Counter until the test returns.
        Counter::destroyed.clear();
        {
            StateScope other;
            other.overrideWithValue(counterProvider, &outside);
            QCOMPARE(other.read(counterProvider), &outside);
        }
        QVERIFY(Counter::destroyed.isEmpty());  // a value override is not owned by the scope
    }

    void notifierEmitsOncePerChange() {
        Counter c;
        int changes = 0;
        connect(&c, &NotifierBase::stateChanged, this, [&] { ++changes; });
        c.setState(3);
        c.setState(4);
        QCOMPARE(changes, 2);
        QCOMPARE(c.state(), 4);
    }

    void lockServesWaitersInOrder() {
        AsyncLock lock;
        QList<int> order;
        // The first holds the lock while the others queue up; none may overtake another.
        task::startDetached(holdAndRecord(lock, order, 1, 30));
        // Odd ids hold for 5 ms and even ones not at all, so the queue mixes holders that suspend
        // with holders that finish at once.
        for (int id = 2; id <= 6; ++id) task::startDetached(holdAndRecord(lock, order, id, id % 2 ? 5 : 0));
        // Six holders write two entries each, hence 12.
        QVERIFY(test_support::waitUntil([&] { return order.size() == 12; }));
        QCOMPARE(order, (QList<int>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6}));
        QVERIFY(!lock.isLocked());
    }

    void guardReleasesOnScopeExitAndMove() {
        AsyncLock lock;
        auto run = [](AsyncLock& l) -> QCoro::Task<bool> {
            {
                auto g = co_await l.lock();
                AsyncLock::Guard moved = std::move(g);
                // After the move `moved` alone owns the lock. Its end at the closing brace must
                // release it, and the emptied `g` must not have done so earlier.
                if (!l.isLocked() || g.owns()) co_return false;
            }
            co_return !l.isLocked();
        };
        QVERIFY(test_support::awaitTask(run(lock)));
    }

    // A coroutine that holds one lock and waits for another whose owner goes away ends: it learns that it got
    // nothing and lets go of the lock it held, which the next caller then gets. The same for a gate.
    void aWaiterOfADestroyedLockEndsAndLetsGo() {
        AsyncLock kept;
        auto doomed = std::make_unique<AsyncLock>();
        auto gate = std::make_unique<AsyncGate>(0);  // nobody passes while it lives
        auto holdThenWait = [](AsyncLock& held, AsyncLock& other, int& got) -> QCoro::Task<void> {
            auto mine = co_await held.lock();
            auto guard = co_await other.lock();
            // `got` starts at -1, so the test can tell a waiter that was not resumed (-1) from one
            // resumed without the lock (0) or with it (1).
            got = guard.owns() ? 1 : 0;
        };
        auto waitAtGate = [](AsyncGate& g, bool& passed) -> QCoro::Task<void> {
            auto slot = co_await g.acquire();
            passed = true;
        };
        auto holder = [](AsyncLock& l) -> QCoro::Task<AsyncLock::Guard> { co_return co_await l.lock(); };
        // The guard outlives the coroutine that took it, so the lock is held with no task running
        // and the next caller has to wait.
        AsyncLock::Guard blocking = test_support::awaitTask(holder(*doomed));
        blocking.dismiss();  // its lock goes before it would be released
        int got = -1;
        bool passed = false;
        task::startDetached(holdThenWait(kept, *doomed, got));
        task::startDetached(waitAtGate(*gate, passed));
        // Counted without a turn of the event loop in between: startDetached has already run both
        // coroutines up to their waits.
        QCOMPARE(doomed->waiterCount(), std::size_t(1));
        QCOMPARE(gate->waiterCount(), std::size_t(1));
        doomed.reset();
        QVERIFY(test_support::waitUntil([&] { return got >= 0; }));
        QCOMPARE(got, 0);
        QVERIFY(!kept.isLocked());
        auto again = [](AsyncLock& l) -> QCoro::Task<bool> {
            auto g = co_await l.lock();
            co_return g.owns();
        };
        QVERIFY(test_support::awaitTask(again(kept)));
        // Destroying the lock must not wake the waiter at the gate; that one passes when its own
        // gate goes.
        QVERIFY(!passed);
        gate.reset();
        QVERIFY(test_support::waitUntil([&] { return passed; }));
    }
};

QTEST_GUILESS_MAIN(TestRuntime)
#include "test_runtime.moc"
