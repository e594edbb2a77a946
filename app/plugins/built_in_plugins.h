#pragma once

namespace kv {

/// Makes every plugin registry created from now on produce the real plugin classes of the
/// screen library for the built-in ids. Idempotent; called at start-up before the slot manager
/// is first read.
void registerBuiltInPlugins();

} // namespace kv
