#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The header's workspace channel switcher: the capsule of `ModeSwitcherWidget`.
class ModeSwitcherPlugin : public BuiltInPlugin {
public:
    ModeSwitcherPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
