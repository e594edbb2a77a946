#include "provider_container.h"

namespace kv {

ProviderContainer::ProviderContainer(QObject* parent) : QObject(parent) {}

ProviderContainer::~ProviderContainer() {
    // Later values may depend on earlier ones: destroy in reverse order of creation.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) m_values.erase(*it);
}

} // namespace kv
