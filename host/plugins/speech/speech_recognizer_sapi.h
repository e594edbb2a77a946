#pragma once

// The Windows recogniser: SAPI 5 dictation. Free of the toolkit so that it builds with the
// system's headers alone.

#include <windows.h>

#include <sapi.h>

namespace kv::speech {

/// Creates the in-process SAPI recogniser. Tests replace it (null restores the system's) to see the
/// backend where no recogniser can be created.
using SapiRecognizerFactory = HRESULT (*)(ISpRecognizer** recognizer);
void SetSapiRecognizerFactory(SapiRecognizerFactory factory);

} // namespace kv::speech
