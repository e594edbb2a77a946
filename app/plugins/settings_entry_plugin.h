#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The header button that opens the settings. Until the feature is built its screen is a plain placeholder.
class SettingsEntryPlugin : public BuiltInPlugin {
public:
    SettingsEntryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
