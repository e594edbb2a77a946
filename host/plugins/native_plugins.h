#pragma once

#include "engine/plugin_registrar.h"

class QObject;

namespace kv {

/// Channel "kalmo_vessa/timezone": "getLocalTimezone" answers the system's IANA zone id.
void registerTimeZonePlugin(const PluginRegistrar& registrar);
/// Channel "kalmo_vessa/url_launcher": "launch" with {"url"} opens it in the default handler
/// (http, https and mailto only) and answers whether it was opened.
void registerUrlLauncherPlugin(const PluginRegistrar& registrar);
/// Channel "kalmo_vessa/audio_recorder" (see app/services/audio_recorder_channel.h): permission,
/// encoder query, file recording, the live PCM stream, stop and cancel, with Qt Multimedia. The
/// plugin's state lives in a child of `owner`.
void registerAudioRecorderPlugin(const PluginRegistrar& registrar, QObject* owner);

} // namespace kv
