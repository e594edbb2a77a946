#pragma once

#include "completion.h"

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kv {

/// Runs asynchronous jobs one after another in the order they were added: a job starts only when
/// the one before it has finished, whether that one succeeded or failed. A failed job fails only
/// its own completion.
class SaveChain : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<>()>;

    explicit SaveChain(QObject* parent = nullptr);
    ~SaveChain() override;

    /// Appends `job`; the completion finishes when the job has run.
    std::shared_ptr<Completion> enqueue(Job job);
    /// Appends `job` and waits for it; rethrows its error.
    QCoro::Task<> run(Job job);

    /// Whether a job is running or waiting.
    bool isBusy() const { return m_running || !m_queue.empty(); }

private:
    QCoro::Task<> drain();

    struct Item {
        Job job;
        std::shared_ptr<Completion> done;
    };
    std::deque<Item> m_queue;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
