#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The AI chat workspace. Until the feature is built its screen is a plain placeholder.
class AiChatWorkspacePlugin : public BuiltInPlugin {
public:
    AiChatWorkspacePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
