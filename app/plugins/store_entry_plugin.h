#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The header button that opens the extension hub. Until the feature is built its screen is a plain
/// placeholder.
class StoreEntryPlugin : public BuiltInPlugin {
public:
    StoreEntryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
