#pragma once

#include "engine/plugin_registrar.h"
#include "host/plugins/speech/speech_recognizer.h"

#include <memory>

class QObject;

namespace kv {

/// Channel "kalmo_vessa/timezone": "getLocalTimezone" answers the system's IANA zone id.
void registerTimeZonePlugin(const PluginRegistrar& registrar);
/// Channel "kalmo_vessa/url_launcher": "launch" with {"url"} opens it in the default handler
/// and answers whether it was opened; other than http, https and mailto addresses answer false.
void registerUrlLauncherPlugin(const PluginRegistrar& registrar);
/// Channel "kalmo_vessa/audio_recorder" (see app/services/audio_recorder_channel.h): permission,
/// encoder query, file recording, the live PCM stream, stop and cancel, with Qt Multimedia. The
/// plugin's state lives in a child of `owner`.
void registerAudioRecorderPlugin(const PluginRegistrar& registrar, QObject* owner);
/// Channel "kalmo_vessa/speech_recognition" (see app/services/speech_recognition_channel.h) over
/// `recognizer`, or this system's recogniser when none is given. The plugin's state lives in a
/// child of `owner`.
void registerSpeechRecognitionPlugin(const PluginRegistrar& registrar, QObject* owner,
                                     std::unique_ptr<speech::SpeechRecognizer> recognizer = nullptr);
/// Channel "kalmo/share" (see app/services/share_channel.h): reveals shared files in the file
/// manager and puts shared text on the clipboard.
void registerSharePlugin(const PluginRegistrar& registrar);

} // namespace kv
