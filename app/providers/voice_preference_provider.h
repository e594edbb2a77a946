#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// The speech engine the person chose for voice input.
enum class VoiceEnginePreference { automatic, offline, cloud, system };
/// The recognition language the person chose.
enum class VoiceLanguagePreference { automatic, zh, en };

/// The stored name of each value ("auto", "offline", "cloud", "system" / "auto", "zh", "en").
QString voiceEngineName(VoiceEnginePreference value);
QString voiceLanguageName(VoiceLanguagePreference value);

/// Holds the speech engine choice, stored by name.
class VoiceEnginePreferenceNotifier : public StateNotifier<VoiceEnginePreference> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_voice_engine_preference");

    explicit VoiceEnginePreferenceNotifier(PreferenceStore& prefs);

    /// "offline", "cloud" and "system" read as themselves; anything else, nothing included, as auto.
    static VoiceEnginePreference fromStored(const std::optional<QString>& text);

    /// Publishes `value`, then stores its name; completes when the write is done (a failed write
    /// reaches the person through the preference store's own report).
    QCoro::Task<> setPreference(VoiceEnginePreference value);

private:
    PreferenceStore& m_prefs;
};

/// Holds the recognition language choice, stored by name.
class VoiceLanguagePreferenceNotifier : public StateNotifier<VoiceLanguagePreference> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_voice_language_preference");

    explicit VoiceLanguagePreferenceNotifier(PreferenceStore& prefs);

    /// "zh" and "en" read as themselves; anything else as auto.
    static VoiceLanguagePreference fromStored(const std::optional<QString>& text);

    /// Publishes `value`, then stores its name; completes when the write is done.
    QCoro::Task<> setLanguage(VoiceLanguagePreference value);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<VoiceEnginePreferenceNotifier> voiceEnginePreferenceProvider{
    "voiceEnginePreferenceProvider", [](Ref& ref) {
        return std::make_unique<VoiceEnginePreferenceNotifier>(ref.read(sharedPreferencesProvider));
    }};

inline const Provider<VoiceLanguagePreferenceNotifier> voiceLanguagePreferenceProvider{
    "voiceLanguagePreferenceProvider", [](Ref& ref) {
        return std::make_unique<VoiceLanguagePreferenceNotifier>(ref.read(sharedPreferencesProvider));
    }};

} // namespace kv
