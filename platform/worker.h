#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace kv {

/// The one long-lived thread of the process that encodes, encrypts and writes stored files (and
/// reads them at start-up). Every save runs there, one after another, so that large buffers are
/// always allocated and freed by the same thread and the files of one store are written in the
/// order they were asked for.
QThreadPool* storageThread();

namespace detail {

/// What a worker hands back: its value, or the exception it threw. Exceptions never cross the
/// thread boundary on their own; the awaiting side rethrows them.
template <class R> struct WorkerOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <> struct WorkerOutcome<void> { std::exception_ptr error; };

template <class R> QCoro::Task<R> awaitOutcome(QFuture<WorkerOutcome<R>> future) {
    WorkerOutcome<R> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

} // namespace detail

/// What `startOnWorker` answers: the worker's outcome, to be awaited with `awaitWorker`.
template <class R> using WorkerFuture = QFuture<detail::WorkerOutcome<R>>;

/// Starts `fn` on a worker now (the pool's next free thread; `storageThread()` for stored files);
/// `awaitWorker` later gives its result on the awaiting thread. For work that should begin before
/// the code that uses its result is ready to wait for it; otherwise use `runOnWorker`.
template <class F>
WorkerFuture<std::invoke_result_t<F>> startOnWorker(F fn, QThreadPool* pool = QThreadPool::globalInstance()) {
    using R = std::invoke_result_t<F>;
    return QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> detail::WorkerOutcome<R> {
        detail::WorkerOutcome<R> out;
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                out.value.emplace(fn());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

/// The result of a worker started with `startOnWorker`, rethrowing what it threw.
template <class R> QCoro::Task<R> awaitWorker(WorkerFuture<R> future) {
    return detail::awaitOutcome<R>(std::move(future));
}

/// Runs `fn` on a worker (the pool's next free thread; `storageThread()` for stored files) and
/// answers a task that completes on the caller's thread with its result, rethrowing what `fn`
/// threw. `fn` gets its own copies of what it needs: nothing it reads may change meanwhile.
///
/// Not a coroutine itself: the lambda lives in the future, so callers may write it inline. Keep
/// the call out of a `co_await` expression (GCC 12, see ARCHITECTURE.md): make the task a named
/// local, then await it.
template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(F fn, QThreadPool* pool = QThreadPool::globalInstance()) {
    return awaitWorker(startOnWorker(std::move(fn), pool));
}

} // namespace kv
