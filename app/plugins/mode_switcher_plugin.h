#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The header's workspace channel switcher. Until the feature is built its screen is a plain placeholder.
class ModeSwitcherPlugin : public BuiltInPlugin {
public:
    ModeSwitcherPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
