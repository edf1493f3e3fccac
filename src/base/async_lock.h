#pragma once
// A first-in first-out asynchronous lock for coroutines on the event loop.
//
//   auto guard = co_await lock.lock();   // waiters are resumed in the order in which they asked
//
// The lock passes straight from the holder to the next waiter, so nobody can overtake a waiter. The waiter is
// resumed from the event loop, never inside unlock(), so a long queue does not grow the stack.
//
// A lock destroyed while coroutines wait for it resumes them all, from the event loop, with a guard that owns
// nothing (`owns()` false): they end rather than hang for ever with everything they hold. Such a waiter must
// check that the object holding the lock still lives before it touches it.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <deque>
#include <memory>

class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release() {
            if (lock_) std::exchange(lock_, nullptr)->unlock();
        }
        bool owns() const { return lock_ != nullptr; }
        // Forgets the lock without unlocking it: for a holder whose lock was destroyed while it waited on
        // something else.
        void dismiss() { lock_ = nullptr; }

    private:
        AsyncLock* lock_ = nullptr;
    };

    struct Awaiter {
        AsyncLock* lock;
        std::shared_ptr<bool> alive;  // set while suspended: whether the lock still exists
        bool await_ready() noexcept {
            if (!lock->locked_) {
                lock->locked_ = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) {
            alive = lock->alive_;
            lock->waiters_.push_back(handle);
        }
        Guard await_resume() noexcept { return alive && !*alive ? Guard() : Guard(lock); }
    };

    AsyncLock() = default;
    ~AsyncLock() { resumeWaitersOfDestroyed(alive_, waiters_); }
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    Awaiter lock() { return Awaiter{this, nullptr}; }
    bool isLocked() const { return locked_; }
    std::size_t waiterCount() const { return waiters_.size(); }

private:
    void unlock() {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Ownership moves to the first waiter: locked_ stays true.
        std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
    }

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend class AsyncGate;
    // Marks the lock (or gate) gone and resumes its waiters from the event loop; without an event loop
    // (the end of the process) nothing is resumed.
    static void resumeWaitersOfDestroyed(const std::shared_ptr<bool>& alive, std::deque<std::coroutine_handle<>>& waiters) {
        *alive = false;
        QCoreApplication* app = QCoreApplication::instance();
        for (std::coroutine_handle<> waiter : waiters)
            if (app) QMetaObject::invokeMethod(app, [waiter]() { waiter.resume(); }, Qt::QueuedConnection);
        waiters.clear();
    }
};

// A first-in first-out counting gate: at most `count` holders at once, the others wait in the order in which
// they asked. Like AsyncLock, a slot passes straight to the next waiter, which resumes from the event loop.
//
//   auto slot = co_await gate.acquire();   // released when `slot` goes out of scope
class AsyncGate {
public:
    class Slot {
    public:
        Slot() = default;
        explicit Slot(AsyncGate* gate) : gate_(gate) {}
        Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                release();
                gate_ = std::exchange(other.gate_, nullptr);
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }
        void release() {
            if (gate_) std::exchange(gate_, nullptr)->release();
        }

    private:
        AsyncGate* gate_ = nullptr;
    };

    struct Awaiter {
        AsyncGate* gate;
        std::shared_ptr<bool> alive;  // set while suspended: whether the gate still exists
        bool await_ready() noexcept {
            if (gate->free_ > 0 && gate->waiters_.empty()) {
                --gate->free_;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) {
            alive = gate->alive_;
            gate->waiters_.push_back(handle);
        }
        Slot await_resume() noexcept { return alive && !*alive ? Slot() : Slot(gate); }
    };

    explicit AsyncGate(int count) : free_(count) {}
    ~AsyncGate() { AsyncLock::resumeWaitersOfDestroyed(alive_, waiters_); }
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;

    Awaiter acquire() { return Awaiter{this, nullptr}; }
    int freeSlots() const { return free_; }
    std::size_t waiterCount() const { return waiters_.size(); }

private:
    void release() {
        if (waiters_.empty()) {
            ++free_;
            return;
        }
        std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
    }

    int free_;
    std::deque<std::coroutine_handle<>> waiters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
