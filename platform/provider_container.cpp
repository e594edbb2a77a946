#include "provider_container.h"

namespace kv {

namespace {
ProviderContainer* g_root = nullptr;
}

ProviderContainer::ProviderContainer(QObject* parent) : QObject(parent) {}

ProviderContainer::~ProviderContainer() {
    // Later values may depend on earlier ones: destroy in reverse order of creation.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) m_values.erase(*it);
    if (g_root == this) g_root = nullptr;
}

ProviderContainer* ProviderContainer::root() { return g_root; }
void ProviderContainer::setRoot(ProviderContainer* c) { g_root = c; }

} // namespace kv
