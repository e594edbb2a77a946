#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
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

/// Thrown by `waitForTask` when the task has not finished within its time limit.
class TaskTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
template <class T>
struct Settled {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};
template <>
struct Settled<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

// The state is shared with the runner: a task left behind after a time-out may still finish
// later and must find it alive.
template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Settled<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            state->result.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}

[[noreturn]] void throwTaskTimeout(const std::source_location& where, std::chrono::milliseconds limit);
} // namespace detail

/// How long `waitForTask` waits before it gives up by default.
inline constexpr std::chrono::milliseconds kWaitForTaskLimit{60'000};

/// Runs `task` to its end in a nested event loop and answers its result; an exception the task
/// throws is rethrown here. (QCoro::waitFor never returns when the task throws.) A task that has
/// not finished within `limit` throws `TaskTimeoutError` naming the place that waited for it, so
/// that a stuck task fails where it was awaited instead of hanging the process.
template <class T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kWaitForTaskLimit,
              std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::Settled<T>>();
    auto runner = detail::settle(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(limit);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
        if (!state->done) detail::throwTaskTimeout(where, limit);
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

} // namespace kv
