#pragma once
// Helpers for tasks that are started without waiting for them.

#include <QCoroTask>
#include <QString>
#include <exception>

namespace task {

// Logs what a task started without waiting raised; nobody else would see it.
void reportDetachedFailure(const char* what, const QString& error);

namespace detail {
template <class T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, const char* what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        reportDetachedFailure(what, QString::fromUtf8(e.what()));
    } catch (...) {
        reportDetachedFailure(what, QStringLiteral("unknown error"));
    }
}
}  // namespace detail

// Starts `task` and returns at once; the task runs to its end on the event loop. `what` names it in the log
// should it fail.
template <class T>
void startDetached(QCoro::Task<T>&& task, const char* what = "task") {
    detail::runDetached<T>(std::move(task), what);
}

}  // namespace task
