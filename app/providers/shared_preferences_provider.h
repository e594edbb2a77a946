#pragma once

#include "platform/preference_store.h"
#include "platform/provider_container.h"

namespace kv {

/// The opened preference store. It has no usable default: start-up overrides it with the store it
/// opened, and tests with their own.
inline const Provider<PreferenceStore> sharedPreferencesProvider{
    "sharedPreferencesProvider", [](Ref&) -> std::unique_ptr<PreferenceStore> {
        throw UnimplementedError("sharedPreferencesProvider must be overridden");
    }};

} // namespace kv
