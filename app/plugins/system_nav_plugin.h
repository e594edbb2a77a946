#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The navigation sidebar: smart views, search, lists and the archive (`SystemNavWidget`).
class SystemNavPlugin : public BuiltInPlugin {
public:
    SystemNavPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
