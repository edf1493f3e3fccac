#pragma once
// Runs a task to its end from a test, on a nested event loop, and hands back its value or rethrows its error.
// (QCoro::waitFor alone hangs on a task that throws.)

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>

namespace test_support {

template <class T>
T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrap(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto wrap = [](QCoro::Task<T> t, std::exception_ptr& err, std::optional<T>& out) -> QCoro::Task<void> {
            try {
                out.emplace(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrap(std::move(task), error, value));
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
}

// Spins the event loop until `condition` holds or `timeoutMs` passes; answers whether it held.
template <class F>
bool waitUntil(F condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace test_support
