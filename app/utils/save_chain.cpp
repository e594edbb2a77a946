#include "save_chain.h"

#include "platform/async.h"

namespace kv {

SaveChain::SaveChain(QObject* parent) : QObject(parent) {}

SaveChain::~SaveChain() {
    *m_alive = false;
}

std::shared_ptr<Completion> SaveChain::enqueue(Job job) {
    auto done = std::make_shared<Completion>();
    m_queue.push_back(Item{std::move(job), done});
    if (!m_running) fireAndForget(drain());
    return done;
}

// GCC 12 destroys the temporaries of a co_await expression twice: tasks are awaited by name.
QCoro::Task<> SaveChain::run(Job job) {
    std::shared_ptr<Completion> done = enqueue(std::move(job));
    {
        auto step = Completion::wait(done);
        co_await step;
    }
}

QCoro::Task<> SaveChain::drain() {
    m_running = true;
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_queue.empty()) {
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        try {
            co_await item.job();
            item.done->complete();
        } catch (...) {
            item.done->fail(std::current_exception());
        }
    }
    if (*alive) m_running = false;
}

} // namespace kv
