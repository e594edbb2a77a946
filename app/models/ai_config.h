#pragma once

#include "models/deployment_settings.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace kv {

using Json = nlohmann::ordered_json;

/// Fields to replace in `AIConfig::copyWith`; unset ones are kept.
struct AIConfigChanges {
    std::optional<QString> apiKey{};
    std::optional<bool> asrAllowEmptyKey{};
    std::optional<QString> asrApiKey{};
    std::optional<QString> asrBaseUrl{};
    std::optional<QString> asrModelName{};
    std::optional<QString> asrStreamUrl{};
    std::optional<QString> baseUrl{};
    std::optional<QString> modelName{};
    std::optional<QString> providerName{};
    std::optional<double> temperature{};
    std::optional<bool> useOfficialAsr{};
    std::optional<bool> useOfficialKey{};
};

/// Which chat-completions endpoint to talk to and how to reach speech recognition. The stored
/// form is the JSON object of `toMap` in the encrypted file "ai_config_data.enc". Values are kept
/// as typed: nothing here is clamped or validated.
struct AIConfig {
    QString providerName = QStringLiteral("DeepSeek");
    QString baseUrl = DeploymentSettings::defaultChatBaseUrl();
    QString apiKey{};
    QString modelName = QStringLiteral("deepseek-chat");
    double temperature = 0.7;
    bool useOfficialKey = true;
    bool useOfficialAsr = true;
    QString asrBaseUrl{};
    QString asrApiKey{};
    QString asrModelName{};
    QString asrStreamUrl{};
    QString asrStreamProtocol = QStringLiteral("pcm_ws_v1");
    bool asrAllowEmptyKey = false;

    bool operator==(const AIConfig&) const = default;

    /// Reads the stored object, filling in and migrating what is missing. Throws JsonFormatError
    /// when a present value has the wrong type, or when `map` is not an object.
    static AIConfig fromMap(const Json& map);
    /// The stored object: the 13 fields in declaration order; "apiKey" is "" while the official
    /// channel is on (the typed key then lives only in memory).
    Json toMap() const;
    /// A copy with the given fields replaced; `asrStreamProtocol` is always carried over.
    AIConfig copyWith(const AIConfigChanges& changes) const;

    /// The key sent to the chat endpoint: the official channel's, else the own key trimmed.
    QString effectiveApiKey() const;
    bool hasValidKey() const;
    /// Whether the chat endpoint also offers transcription (a known provider or a loopback host).
    bool isMainEndpointAsrCompatible() const;
    /// The transcription base: the own one, else the chat base when it transcribes, else the default.
    QString effectiveAsrBaseUrl() const;
    QString effectiveAsrModel() const;
    /// The transcription key: the own one, else the chat key when the transcription address is on
    /// the chat endpoint's host, else "". The official channel key is never used for speech.
    QString effectiveAsrApiKey() const;
    bool isLocalAsrEndpoint() const;
    bool canUseEmptyKeyForHttpAsr() const;
    /// The streaming speech address, normalised ("" when unusable).
    QString effectiveAsrStreamUrl() const;
    /// The streaming speech key: "" for the official service; the own speech key; else the chat key
    /// when the streaming address is on the chat endpoint's host; else "".
    QString effectiveAsrStreamApiKey() const;
    bool hasValidAsrConfig() const;
    bool hasValidStreamingAsrConfig() const;

    /// The canonical WebSocket address for a typed streaming address, or "" when it is unusable:
    /// "wss://" is assumed without a scheme, http/ws become ws, https/wss become wss, and an empty
    /// or "/" path becomes "/ws/asr/stream". Never throws.
    static QString normalizeStreamingAsrUrl(const QString& url);
};

} // namespace kv
