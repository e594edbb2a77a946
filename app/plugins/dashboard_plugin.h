#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The dashboard workspace: statistics of the tasks, the focus time and the notes as cards.
class DashboardPlugin : public BuiltInPlugin {
public:
    DashboardPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
