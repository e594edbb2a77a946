#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The month calendar with public holidays and the selected day's open tasks.
class CalendarPlugin : public BuiltInPlugin {
public:
    CalendarPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
    /// The calendar settings panel.
    QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
