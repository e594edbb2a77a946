#pragma once

#include "completion.h"
#include "platform/provider_container.h"

#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kv {

class SaveChains;

/// Runs asynchronous jobs one after another in the order they were added: a job starts only when
/// the one before it has finished, whether that one succeeded or failed. A failed job fails only
/// its own completion.
///
/// A store's chain belongs to its container's `saveChainsProvider`, whose `flushAll` the program
/// runs before it tears that container down, so that no queued write is dropped at quit.
class SaveChain : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<>()>;

    /// `chains`: the chains of the container this one writes for (null: a chain nobody flushes).
    explicit SaveChain(SaveChains* chains, QObject* parent = nullptr);
    ~SaveChain() override;

    /// Appends `job`; the completion finishes when the job has run. `label` names what it
    /// writes (for the log of a flush that ran out of time).
    std::shared_ptr<Completion> enqueue(Job job, QString label = {});
    /// Appends `job` and waits for it; rethrows its error.
    QCoro::Task<> run(Job job, QString label = {});

    /// Whether a job is running or waiting.
    bool isBusy() const { return m_running || !m_queue.empty(); }
    /// The labels of the running and the waiting jobs.
    QStringList pendingLabels() const;

private:
    friend class SaveChains;
    QCoro::Task<> drain();

    struct Item {
        Job job;
        std::shared_ptr<Completion> done;
        QString label;
    };
    std::deque<Item> m_queue;
    bool m_running = false;
    QString m_runningLabel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    SaveChains* m_chains;
};

/// The save chains of one container (all on the UI thread).
class SaveChains {
public:
    SaveChains() = default;
    SaveChains(const SaveChains&) = delete;
    SaveChains& operator=(const SaveChains&) = delete;
    ~SaveChains();

    /// Runs the event loop (user input excluded) until every chain is idle or `timeoutMs` have
    /// passed; answers the labels of what is still unwritten (and logs them).
    QStringList flushAll(int timeoutMs);
    /// Whether any chain has work.
    bool anyBusy() const;

private:
    friend class SaveChain;
    std::vector<SaveChain*> m_chains;
};

inline const Provider<SaveChains> saveChainsProvider{"saveChainsProvider",
                                                     [](Ref&) { return std::make_unique<SaveChains>(); }};

} // namespace kv
