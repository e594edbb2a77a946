#pragma once

namespace kv {

class PluginRegistry;

/// Registers the screen library's plugin classes for the built-in ids in `registry`, over the
/// screenless ones. Idempotent; the root application does it before the slot manager is first read.
void installBuiltInPlugins(PluginRegistry& registry);

} // namespace kv
