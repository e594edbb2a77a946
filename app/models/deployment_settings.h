#pragma once

#include <QString>

namespace kv {

/// Values fixed when the application is built or installed. They are never shown to the user,
/// stored with the user's data or logged.
struct DeploymentSettings {
    /// The environment variable that supplies the official channel's chat key.
    static constexpr const char* kOfficialChannelKeyVariable = "KALMO_VESSA_OFFICIAL_CHANNEL_KEY";
    /// The environment variable that supplies the official streaming speech-recognition address.
    static constexpr const char* kOfficialAsrStreamUrlVariable = "KALMO_VESSA_OFFICIAL_ASR_STREAM_URL";

    /// The official channel's chat key; empty when the installation supplies none (the official
    /// channel then has no key).
    static QString officialChannelKey() {
        return qEnvironmentVariable(kOfficialChannelKeyVariable).trimmed();
    }
    /// The official streaming speech-recognition address; empty when the installation supplies none.
    static QString officialAsrStreamUrl() {
        return qEnvironmentVariable(kOfficialAsrStreamUrlVariable).trimmed();
    }

    /// The default chat service's public API base address.
    static QString defaultChatBaseUrl() { return QStringLiteral("https://api.deepseek.com"); }
    /// The default transcription service's public API base address.
    static QString defaultAsrBaseUrl() { return QStringLiteral("https://api.siliconflow.cn"); }
    /// The domain whose chat endpoint routes image requests to its vision model.
    static QString visionRoutingDomain() { return QStringLiteral("deepseek.com"); }
    /// The OpenAI service's public API base address and domain.
    static QString openAiBaseUrl() { return QStringLiteral("https://api.openai.com"); }
    static QString openAiDomain() { return QStringLiteral("openai.com"); }
};

} // namespace kv
