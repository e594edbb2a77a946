#include "provider_container.h"

#include "running_operation.h"

#include <QDebug>

namespace kv {

namespace {
/// How long the end of a container waits for its running operations.
constexpr int kSettleMs = 10000;
} // namespace

ProviderContainer::ProviderContainer(QObject* parent) : QObject(parent) {}

ProviderContainer::~ProviderContainer() {
    // An operation still running would resume inside a value destroyed below.
    if (!RunningOperation::settle(*this, kSettleMs))
        qWarning().noquote() << QStringLiteral(
                                    "[ProviderContainer] Destroyed with %1 operations still running")
                                    .arg(RunningOperation::count(*this));
    // Later values may depend on earlier ones: destroy in reverse order of creation.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        m_values.erase(*it);
}

} // namespace kv
