/*
 * Keeps asynchronous writes in order with one queue per chain and one coroutine, drain, that works
 * it off. enqueue starts drain when none is running, and a job's outcome goes to its own
 * completion, which run waits on. Chains and their registry point at each other, so whichever is
 * destroyed first takes itself out of the other. flushAll turns the event loop so that the drains
 * can advance.
 */
#include "save_chain.h"

#include "platform/async.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace kv {

SaveChain::SaveChain(SaveChains* chains, QObject* parent) : QObject(parent), m_chains(chains) {
    if (m_chains) m_chains->m_chains.push_back(this);
}

SaveChain::~SaveChain() {
    *m_alive = false;
    if (m_chains) {
        auto& chains = m_chains->m_chains;
        chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
    }
}

SaveChains::~SaveChains() {
    for (SaveChain* chain : m_chains) chain->m_chains = nullptr;
}

std::shared_ptr<Completion> SaveChain::enqueue(Job job, QString label) {
    auto done = std::make_shared<Completion>();
    m_queue.push_back(Item{std::move(job), done, std::move(label)});
    // drain runs at once up to its first wait and sets m_running, so jobs added meanwhile only
    // join the queue.
    if (!m_running) fireAndForget(drain());
    return done;
}

// GCC 12 destroys the temporaries of a co_await expression twice: tasks are awaited by name.
QCoro::Task<> SaveChain::run(Job job, QString label) {
    std::shared_ptr<Completion> done = enqueue(std::move(job), std::move(label));
    {
        auto step = Completion::wait(done);
        co_await step;
    }
}

QCoro::Task<> SaveChain::drain() {
    m_running = true;
    // The chain may be destroyed while a job is awaited. This shared flag outlives it, and members
    // are touched again only while it is true.
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_queue.empty()) {
        // Moved out of the queue so that the job and its completion live on in the coroutine even
        // if the chain goes.
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        m_runningLabel = item.label;
        try {
            auto step = item.job();
            co_await step;
            item.done->complete();
        } catch (...) {
            item.done->fail(std::current_exception());
        }
    }
    if (*alive) {
        m_running = false;
        m_runningLabel.clear();
    }
}

QStringList SaveChain::pendingLabels() const {
    QStringList labels;
    // Jobs without a label are left out, so an empty list does not mean the chain is idle.
    if (m_running && !m_runningLabel.isEmpty()) labels << m_runningLabel;
    for (const auto& item : m_queue)
        if (!item.label.isEmpty() && !labels.contains(item.label)) labels << item.label;
    return labels;
}

bool SaveChains::anyBusy() const {
    return std::any_of(m_chains.begin(), m_chains.end(), [](const SaveChain* c) { return c->isBusy(); });
}

QStringList SaveChains::flushAll(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    if (anyBusy()) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!anyBusy() || elapsed.elapsed() >= timeoutMs) loop.quit();
        });
        tick.start(2);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QStringList unwritten;
    for (const SaveChain* c : m_chains)
        for (const auto& label : c->pendingLabels())
            if (!unwritten.contains(label)) unwritten << label;
    if (!unwritten.isEmpty())
        qWarning().noquote() << QStringLiteral("[SaveChain] Quit before these files were written: ") +
                                    unwritten.join(QStringLiteral(", "));
    return unwritten;
}

} // namespace kv
