#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The header button that opens the extension hub on Discover; on windows narrower than 700
/// pixels it shows nothing.
class StoreEntryPlugin : public BuiltInPlugin {
public:
    StoreEntryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
