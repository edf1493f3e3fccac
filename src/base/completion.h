#pragma once
// A one-shot completion for coroutines on the event loop: one side awaits it, the other completes it once.
//
//   auto answer = std::make_shared<Completion<QString>>();
//   QString text = co_await answer->wait();   // elsewhere: answer->complete(QStringLiteral("yes"));
//
// Only the first completion counts. The waiter is resumed from the event loop, never inside complete(), so
// the completing code may go on touching its own state safely. Keep the completion alive (shared_ptr) until
// the waiter has resumed.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>

template <class T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    bool isCompleted() const { return value_.has_value(); }

    // Answers whether this call completed it (false when it was already completed).
    bool complete(T value) {
        if (value_) return false;
        value_ = std::move(value);
        if (auto waiter = std::exchange(waiter_, nullptr)) {
            auto self = this->shared_from_this();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, waiter]() { waiter.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    struct Awaiter {
        Completion* owner;
        bool await_ready() const noexcept { return owner->value_.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { owner->waiter_ = handle; }
        T await_resume() { return *owner->value_; }
    };
    // At most one waiter.
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};
