#include "running_operation.h"

#include "provider_container.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kv {

namespace {

/// The count of a container's running operations, kept in a child of the container. An
/// operation that outlives its container (one that never ended) still counts into valid memory.
class OperationCount : public QObject {
public:
    explicit OperationCount(QObject* parent) : QObject(parent) {}
    std::shared_ptr<int> count = std::make_shared<int>(0);
};

OperationCount* counterOf(const ProviderContainer& container) {
    return container.findChild<OperationCount*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

RunningOperation::RunningOperation(ProviderContainer& container) {
    OperationCount* counter = counterOf(container);
    if (!counter) counter = new OperationCount(&container);
    m_count = counter->count;
    ++*m_count;
}

RunningOperation::~RunningOperation() {
    --*m_count;
}

int RunningOperation::count(const ProviderContainer& container) {
    const OperationCount* counter = counterOf(container);
    return counter ? *counter->count : 0;
}

bool RunningOperation::settle(ProviderContainer& container, int timeoutMs) {
    const OperationCount* counter = counterOf(container);
    if (!counter || *counter->count == 0) return true;
    const std::shared_ptr<int> running = counter->count;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (*running == 0 || deadline.hasExpired()) loop.quit();
    });
    tick.start(1);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *running == 0;
}

} // namespace kv
