#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The AI conversation history. Until the feature is built its screen is a plain placeholder.
class AiHistoryPlugin : public BuiltInPlugin {
public:
    AiHistoryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
