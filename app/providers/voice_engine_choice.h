#pragma once

#include "providers/voice_preference_provider.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

struct AIConfig;

/// The engine one listening session runs on. `offline` has a label, but no choice yields it: the
/// application has no on-device recogniser.
enum class EffectiveVoiceEngine { cloud, system, offline, needsSetup };

/// The outcome of the engine choice: the engine and, for `cloud`, whether it streams (else a
/// recording is transcribed over HTTP when it ends).
struct VoiceEngineChoice {
    EffectiveVoiceEngine engine = EffectiveVoiceEngine::needsSetup;
    bool streaming = false;
    bool operator==(const VoiceEngineChoice&) const = default;
};

/// The language code handed to the recognisers: "zh" or "en"; automatic follows the interface.
QString recognitionLanguageCode(VoiceLanguagePreference language, bool interfaceIsZh);

/// Whether automatic prefers the cloud: a streaming address, or Chinese recognition with any
/// transcription configured.
bool voicePrefersCloud(VoiceEnginePreference preference, bool streamOk, bool asrOk, const QString& languageCode);

/// Whether the system recogniser must be probed before deciding.
bool voiceNeedsSystemProbe(VoiceEnginePreference preference, bool preferCloud);

/// The decision table, once the probe (if any) has answered.
VoiceEngineChoice decideVoiceEngine(VoiceEnginePreference preference, bool streamOk, bool asrOk,
                                    bool preferCloud, bool systemOk);

/// Chooses the engine for one session from the preference and the configuration read now.
/// `probeSystem` initialises the system recogniser and answers whether it works; it is called only
/// when the decision needs it. The caller checks afterwards whether its session is still current.
QCoro::Task<VoiceEngineChoice> chooseVoiceEngine(VoiceEnginePreference preference, const AIConfig& config,
                                                 QString languageCode,
                                                 std::function<QCoro::Task<bool>()> probeSystem);

/// The card shown when no engine can run: title, detail and status line.
struct VoiceSetupNotice {
    QString title;
    QString detail;
    QString status;
};

/// The notice for `needsSetup`, by the preference that led there, in the interface language.
VoiceSetupNotice voiceSetupNotice(VoiceEnginePreference preference, bool isZh);

/// The engine chip's text. `sessionEngine` is none before the first choice; `streamingActive`
/// tells whether a stream runs now; `streamOk` whether a streaming address is in effect.
QString voiceEngineLabel(std::optional<EffectiveVoiceEngine> sessionEngine, bool streamingActive,
                         VoiceEnginePreference preference, bool streamOk, bool isZh);

} // namespace kv
