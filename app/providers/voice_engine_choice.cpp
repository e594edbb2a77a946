/*
 * Decides which speech engine a voice session uses and supplies the bilingual texts that go with
 * the outcome. chooseVoiceEngine reads the configuration flags, lets voicePrefersCloud and
 * voiceNeedsSystemProbe settle whether the asynchronous system probe is needed, and hands the
 * results to decideVoiceEngine. The deciding functions keep no state and depend on their arguments
 * alone. The setup notice and the engine label are separate lookups by preference and interface
 * language, the label also by the session's engine and streaming state.
 */
#include "providers/voice_engine_choice.h"

#include "models/ai_config.h"

namespace kv {

namespace {

QString pick(bool isZh, const char16_t* zh, const char* en) {
    return isZh ? QString::fromUtf16(zh) : QString::fromUtf8(en);
}

} // namespace

QString recognitionLanguageCode(VoiceLanguagePreference language, bool interfaceIsZh) {
    switch (language) {
    case VoiceLanguagePreference::en:
        return QStringLiteral("en");
    case VoiceLanguagePreference::zh:
        return QStringLiteral("zh");
    case VoiceLanguagePreference::automatic:
        break;
    }
    // Reached under automatic: recognition follows the interface language, so a non-Chinese
    // interface gives "en".
    return interfaceIsZh ? QStringLiteral("zh") : QStringLiteral("en");
}

// Under automatic, streaming wins for every language, while asrOk alone wins only for Chinese.
// With streamOk false and asrOk true, "zh" gives true and skips the probe, whereas "en" gives
// false and lets the system engine be tried first. The comparison is exact, so the code must be
// the bare "zh" that recognitionLanguageCode returns.
bool voicePrefersCloud(VoiceEnginePreference preference, bool streamOk, bool asrOk, const QString& languageCode) {
    return preference == VoiceEnginePreference::automatic &&
           (streamOk || (languageCode == QLatin1String("zh") && asrOk));
}

// Must be true in every case where decideVoiceEngine reads systemOk. An unprobed system counts as
// unavailable there, so a new branch that reads it needs a matching condition here.
bool voiceNeedsSystemProbe(VoiceEnginePreference preference, bool preferCloud) {
    return preference == VoiceEnginePreference::system ||
           (preference == VoiceEnginePreference::automatic && !preferCloud);
}

VoiceEngineChoice decideVoiceEngine(VoiceEnginePreference preference, bool streamOk, bool asrOk,
                                    bool preferCloud, bool systemOk) {
    // Only the cloud choice passes streamOk on; the other two hold false.
    const VoiceEngineChoice cloud{EffectiveVoiceEngine::cloud, streamOk};
    const VoiceEngineChoice system{EffectiveVoiceEngine::system, false};
    const VoiceEngineChoice setup{EffectiveVoiceEngine::needsSetup, false};
    switch (preference) {
    case VoiceEnginePreference::automatic:
        if (preferCloud) return cloud;
        if (systemOk) return system;
        // Cloud is the fallback once the system engine is out: with preferCloud and systemOk both
        // false, asrOk true gives cloud and asrOk false gives setup.
        return asrOk ? cloud : setup;
    case VoiceEnginePreference::offline:
        return setup;
    case VoiceEnginePreference::cloud:
        return asrOk ? cloud : setup;
    case VoiceEnginePreference::system:
        return systemOk ? system : setup;
    }
    return setup;
}

QCoro::Task<VoiceEngineChoice> chooseVoiceEngine(VoiceEnginePreference preference, const AIConfig& config,
                                                 QString languageCode,
                                                 std::function<QCoro::Task<bool>()> probeSystem) {
    // config is a reference, so both flags are copied before the co_await; reading it after the
    // suspension would need the caller to keep it alive.
    const bool streamOk = config.hasValidStreamingAsrConfig();
    const bool asrOk = config.hasValidAsrConfig();
    const bool preferCloud = voicePrefersCloud(preference, streamOk, asrOk, languageCode);
    bool systemOk = false;
    // An empty probeSystem leaves systemOk false, the same as a probe that answers false.
    if (voiceNeedsSystemProbe(preference, preferCloud) && probeSystem) systemOk = co_await probeSystem();
    co_return decideVoiceEngine(preference, streamOk, asrOk, preferCloud, systemOk);
}

VoiceSetupNotice voiceSetupNotice(VoiceEnginePreference preference, bool isZh) {
    switch (preference) {
    case VoiceEnginePreference::offline:
        return {pick(isZh, u"本地离线推理引擎尚未内置", "Local Offline Inference Not Bundled Yet"),
                pick(isZh,
                     u"离线模型包目前仅支持预下载管理，本地 ONNX 推理将在后续版本接入。建议立即切换「云端 ASR」（支持中英混合高精度转写）或「系统原生听写」。",
                     "Offline model downloads are staged for a future release. Switch to Cloud ASR "
                     "(high-accuracy bilingual) or System Speech right now."),
                pick(isZh, u"离线推理引擎规划中，请选择可用语音方案", "Offline runtime coming soon. Choose an available engine.")};
    case VoiceEnginePreference::cloud:
        return {pick(isZh, u"尚未配置云端语音转写密钥", "Cloud ASR API Key Required"),
                pick(isZh,
                     u"请在「模型设置 - 高级云端 ASR 端点设置」中填写硅基流动（免费 SenseVoice）、Groq 或 OpenAI 密钥；主对话可继续使用官方通道不受影响。",
                     "Configure a SiliconFlow, Groq, or OpenAI key in AI Settings -> Cloud ASR. Your main chat "
                     "channel stays unchanged."),
                pick(isZh, u"请先配置云端 ASR 密钥", "Please configure a Cloud ASR API key")};
    case VoiceEnginePreference::system:
        return {pick(isZh, u"当前设备不支持系统原生听写", "System Speech Recognition Unavailable"),
                pick(isZh,
                     u"未检测到可用的系统语音识别服务或权限被拒。建议切换至「云端 ASR」获得跨平台中英混合识别体验。",
                     "No system speech recognizer detected or permission denied. Switch to Cloud ASR for "
                     "cross-platform bilingual accuracy."),
                pick(isZh, u"系统听写不可用，建议改用云端 ASR", "System speech unavailable. Try Cloud ASR.")};
    case VoiceEnginePreference::automatic:
        break;
    }
    return {pick(isZh, u"当前设备未检测到可用系统语音服务", "No System Speech Service Detected"),
            pick(isZh,
                 u"无 Google 语音服务的安卓机或桌面环境，配置云端 ASR（硅基流动 SenseVoice / Groq Whisper）即可开箱享受中英混合高精度识别：",
                 "Configure a Cloud ASR API key (SiliconFlow SenseVoice / Groq Whisper / OpenAI) for high-accuracy "
                 "bilingual transcription:"),
            pick(isZh, u"未检测到系统语音服务，请配置云端 ASR 引擎", "No system speech detected. Please configure Cloud ASR.")};
}

QString voiceEngineLabel(std::optional<EffectiveVoiceEngine> sessionEngine, bool streamingActive,
                         VoiceEnginePreference preference, bool streamOk, bool isZh) {
    const QString streaming = pick(isZh, u"实时流式 ASR", "Streaming ASR");
    const QString cloud = pick(isZh, u"云端 ASR", "Cloud ASR");
    const QString system = pick(isZh, u"系统听写", "System");
    // A given session engine outranks the preference, so after a fallback the label names the
    // engine in use rather than the one asked for.
    if (sessionEngine) {
        switch (*sessionEngine) {
        case EffectiveVoiceEngine::cloud:
            return (streamingActive || streamOk) ? streaming : cloud;
        case EffectiveVoiceEngine::system:
            return system;
        case EffectiveVoiceEngine::offline:
            return pick(isZh, u"本地离线", "Offline");
        case EffectiveVoiceEngine::needsSetup:
            return pick(isZh, u"待配置", "Setup");
        }
    }
    switch (preference) {
    case VoiceEnginePreference::system:
        return system;
    case VoiceEnginePreference::cloud:
        return streamOk ? streaming : cloud;
    case VoiceEnginePreference::offline:
        return pick(isZh, u"离线引擎", "Offline");
    case VoiceEnginePreference::automatic:
        break;
    }
    // streamOk is enough here because voicePrefersCloud then picks the cloud without a probe;
    // otherwise the engine is still open and the label stays neutral.
    return streamOk ? streaming : pick(isZh, u"自动", "Auto");
}

} // namespace kv
