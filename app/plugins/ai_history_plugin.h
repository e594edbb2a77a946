#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The AI conversation history: the chat sessions, to open, start, rename and delete.
class AiHistoryPlugin : public BuiltInPlugin {
public:
    AiHistoryPlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
