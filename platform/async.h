#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

#include "error_hooks.h"

namespace kv {

/// Starts a task nobody awaits. An exception it throws goes to the uncaught-error hook.
inline void fireAndForget(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            ErrorHooks::reportUncaught(std::current_exception());
        }
    }(std::move(task));
}

/// Completes after `ms` milliseconds on the event loop.
inline QCoro::Task<> delay(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

/// Queues `fn` to run on the event loop after the current work (a microtask).
template <class F>
void scheduleMicrotask(QObject* context, F&& fn) {
    QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::QueuedConnection);
}

namespace detail {
template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                     QEventLoop* loop) {
    try {
        T value = co_await std::move(task);
        result->emplace(std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> settle(QCoro::Task<> task, std::exception_ptr* error, bool* done, QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

/// Runs `task` to its end in a nested event loop and answers its result; an exception the task
/// throws is rethrown here. (QCoro::waitFor never returns when the task throws.)
template <class T>
T waitForTask(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::settle(std::move(task), &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::settle(std::move(task), &result, &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace kv
