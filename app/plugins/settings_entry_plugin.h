#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The gear button whose menu opens the settings dialogs and switches dark mode.
class SettingsEntryPlugin : public BuiltInPlugin {
public:
    SettingsEntryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
