#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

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

} // namespace kv
