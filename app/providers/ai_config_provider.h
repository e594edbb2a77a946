#pragma once

#include "models/ai_config.h"
#include "platform/provider_container.h"

namespace kv {

/// The current AI configuration. Starts empty; the AI settings set it.
class AIConfigNotifier : public StateNotifier<AIConfig> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;
    void set(AIConfig config) { setState(std::move(config)); }
};

inline const Provider<AIConfigNotifier> aiConfigProvider{
    "aiConfigProvider", [](Ref&) { return std::make_unique<AIConfigNotifier>(); }};

} // namespace kv
