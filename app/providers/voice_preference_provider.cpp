/*
 * Keeps the voice engine and recognition language choices in step with stored text. Each notifier
 * reads its key when constructed and starts from the parsed value; a later change is published as
 * state and then written under the same key. The name functions and the `fromStored` functions
 * must stay inverses, or a choice would be lost at the next start.
 */
#include "providers/voice_preference_provider.h"

#include "platform/preference_store.h"

namespace kv {

QString voiceEngineName(VoiceEnginePreference value) {
    switch (value) {
    case VoiceEnginePreference::offline:
        return QStringLiteral("offline");
    case VoiceEnginePreference::cloud:
        return QStringLiteral("cloud");
    case VoiceEnginePreference::system:
        return QStringLiteral("system");
    case VoiceEnginePreference::automatic:
        // Automatic leaves the switch and shares the final return with any value outside the enum.
        break;
    }
    return QStringLiteral("auto");
}

QString voiceLanguageName(VoiceLanguagePreference value) {
    switch (value) {
    case VoiceLanguagePreference::zh:
        return QStringLiteral("zh");
    case VoiceLanguagePreference::en:
        return QStringLiteral("en");
    case VoiceLanguagePreference::automatic:
        break;
    }
    return QStringLiteral("auto");
}

VoiceEnginePreference VoiceEnginePreferenceNotifier::fromStored(const std::optional<QString>& text) {
    if (!text) return VoiceEnginePreference::automatic;
    if (*text == u"offline") return VoiceEnginePreference::offline;
    if (*text == u"cloud") return VoiceEnginePreference::cloud;
    if (*text == u"system") return VoiceEnginePreference::system;
    // "auto" itself lands here too, so a name added to `voiceEngineName` but not tested above
    // would read back as automatic.
    return VoiceEnginePreference::automatic;
}

VoiceEnginePreferenceNotifier::VoiceEnginePreferenceNotifier(PreferenceStore& prefs)
    : StateNotifier(fromStored(prefs.getString(kPrefKey))), m_prefs(prefs) {}

QCoro::Task<> VoiceEnginePreferenceNotifier::setPreference(VoiceEnginePreference value) {
    // Listeners see the new value before the write begins, and a failed write does not roll it
    // back.
    setState(value);
    const QString name = voiceEngineName(value);
    auto write = m_prefs.setString(kPrefKey, name);
    co_await write;
}

VoiceLanguagePreference VoiceLanguagePreferenceNotifier::fromStored(const std::optional<QString>& text) {
    if (text && *text == u"zh") return VoiceLanguagePreference::zh;
    if (text && *text == u"en") return VoiceLanguagePreference::en;
    return VoiceLanguagePreference::automatic;
}

VoiceLanguagePreferenceNotifier::VoiceLanguagePreferenceNotifier(PreferenceStore& prefs)
    : StateNotifier(fromStored(prefs.getString(kPrefKey))), m_prefs(prefs) {}

QCoro::Task<> VoiceLanguagePreferenceNotifier::setLanguage(VoiceLanguagePreference value) {
    setState(value);
    const QString name = voiceLanguageName(value);
    auto write = m_prefs.setString(kPrefKey, name);
    co_await write;
}

} // namespace kv
