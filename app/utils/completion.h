#pragma once

#include <QObject>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kv {

/// A one-shot completion that any number of tasks can wait for: a load signal, or the end of one
/// link of a save chain. Waiters resume in the order they started waiting.
class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    /// Completes successfully; later calls do nothing.
    void complete();
    /// Completes with an error that every waiter receives.
    void fail(std::exception_ptr error);

    /// Completes when `c` has completed (at once when it already has); rethrows its error.
    static QCoro::Task<> wait(std::shared_ptr<Completion> c);

signals:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

} // namespace kv
