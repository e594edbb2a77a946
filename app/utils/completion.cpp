/*
 * Records one outcome, success or an exception, before signalling it, so a task that asks later
 * gets it without suspending.
 */
#include "completion.h"

#include <qcoro/qcorosignal.h>

namespace kv {

void Completion::complete() {
    if (m_done) return;
    m_done = true;
    emit finished();
}

void Completion::fail(std::exception_ptr error) {
    if (m_done) return;
    m_error = std::move(error);
    m_done = true;
    emit finished();
}

// The pointer is taken by value, so the coroutine keeps the object alive while it is suspended.
QCoro::Task<> Completion::wait(std::shared_ptr<Completion> c) {
    if (!c->m_done) {
        auto step = qCoro(c.get(), &Completion::finished);
        co_await step;
    }
    if (c->m_error) std::rethrow_exception(c->m_error);
}

} // namespace kv
