#pragma once

// The boundary between the audio recorder plugin's registration (in the host) and the recorder
// module (data/audio_recorder.so, host/modules/audio_recorder.cpp). Both are built together, so
// C++ types may cross; the module is found by the exported C symbol below.

#include "platform/method_channel.h"

class QObject;

/// Makes the recorder as a child of `owner` and answers the channel's method handler and the
/// handler of its PCM stream. Once `owner` is gone both answer `MissingPluginException`.
using KvAudioRecorderEntry = void (*)(QObject* owner, kv::MethodHandler* methods, kv::StreamHandler* pcm);
#define KV_AUDIO_RECORDER_ENTRY_SYMBOL "kv_audio_recorder"
