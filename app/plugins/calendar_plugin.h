#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The calendar. Until the feature is built its screen is a plain placeholder.
class CalendarPlugin : public BuiltInPlugin {
public:
    CalendarPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The calendar settings panel.
    QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
