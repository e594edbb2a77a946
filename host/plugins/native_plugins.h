#pragma once

#include "engine/plugin_registrar.h"

namespace kv {

/// Channel "kalmo_vessa/timezone": "getLocalTimezone" answers the system's IANA zone id.
void registerTimeZonePlugin(const PluginRegistrar& registrar);
/// Channel "kalmo_vessa/url_launcher": "launch" with {"url"} opens it in the default handler
/// (http, https and mailto only) and answers whether it was opened.
void registerUrlLauncherPlugin(const PluginRegistrar& registrar);

} // namespace kv
