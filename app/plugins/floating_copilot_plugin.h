#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The floating AI assistant: a bubble over the window that opens a compact streamed chat. In the
/// overlay slot it places itself over the whole window; in a panel slot it keeps to that panel.
class FloatingCopilotPlugin : public BuiltInPlugin {
public:
    FloatingCopilotPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
