#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The navigation sidebar. Until the feature is built its screen is a plain placeholder.
class SystemNavPlugin : public BuiltInPlugin {
public:
    SystemNavPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
