#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The dashboard workspace. Until the feature is built its screen is a plain placeholder.
class DashboardPlugin : public BuiltInPlugin {
public:
    DashboardPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
