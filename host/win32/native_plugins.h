#pragma once

// The native plugins' registration functions, one per plugin, each taking the registrar the engine
// gives for that plugin's name.

#include "engine_embedding.h"

#ifdef __cplusplus
extern "C" {
#endif

void TimeZonePluginRegisterWithRegistrar(KvPluginRegistrarRef registrar);
void AudioRecorderPluginRegisterWithRegistrar(KvPluginRegistrarRef registrar);
void SpeechRecognitionPluginRegisterWithRegistrar(KvPluginRegistrarRef registrar);
void UrlLauncherPluginRegisterWithRegistrar(KvPluginRegistrarRef registrar);
void SharePluginRegisterWithRegistrar(KvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
