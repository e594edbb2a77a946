// The native plugins of the Windows program are built with the toolkit for Windows, which this
// build does not have. These registration functions stand in for them so that the program links
// and runs against a module of its own: they take the registrar and register nothing.

#include "native_plugins.h"

extern "C" {

void TimeZonePluginRegisterWithRegistrar(KvPluginRegistrarRef) {}
void AudioRecorderPluginRegisterWithRegistrar(KvPluginRegistrarRef) {}
void SpeechRecognitionPluginRegisterWithRegistrar(KvPluginRegistrarRef) {}
void UrlLauncherPluginRegisterWithRegistrar(KvPluginRegistrarRef) {}
void SharePluginRegisterWithRegistrar(KvPluginRegistrarRef) {}

}
