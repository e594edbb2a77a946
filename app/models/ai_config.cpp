/*
 * Reads, writes and copies the chat and speech settings, and works out the values to use from
 * them. The fields hold what was typed or stored; the effective getters compute their results on
 * each call, so nothing derived can go stale. They build on one another: the speech model follows
 * from the effective base address, and the streaming key from the effective streaming address.
 * `useOfficialKey` governs the chat key, while `useOfficialAsr` affects the streaming address and
 * key but not the HTTP speech getters.
 */
#include "ai_config.h"

#include "models/json_fields.h"
#include "utils/js_text.h"

#include <QUrl>

namespace kv {

namespace {

constexpr const char* kRecord = "AIConfig";

QString textOr(const Json& map, const char* key, const QString& fallback) {
    return json::optionalString(map, kRecord, key).value_or(fallback);
}

/// The lower-cased host of a typed address ("" when it has none); an address without a scheme is
/// read as if it had one.
QString hostOf(const QString& address) {
    QString text = js::trim(address);
    if (text.isEmpty()) return {};
    // Without a scheme QUrl would take a typed host name for a relative path and report no host.
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() ? url.host().toLower() : QString();
}

// Scheme, port and path may differ, but the host must be equal in full. Two addresses without a
// host do not match, so a pair of empty fields never counts as the same place.
bool sameHost(const QString& a, const QString& b) {
    const QString host = hostOf(a);
    return !host.isEmpty() && host == hostOf(b);
}

bool containsLoopback(const QString& lowerText) {
    return lowerText.contains(QLatin1String("localhost")) || lowerText.contains(QLatin1String("127.0.0.1"));
}

} // namespace

AIConfig AIConfig::fromMap(const Json& map) {
    if (!map.is_object()) throw JsonFormatError("AIConfig: expected an object");
    const QString officialKey = DeploymentSettings::officialChannelKey();
    AIConfig c;

    const std::optional<QString> storedKey = json::optionalString(map, kRecord, "apiKey");
    // Without a stored switch the key decides: a missing, empty or official key means the official
    // channel, and a different one means the person's own.
    if (json::find(map, "useOfficialKey"))
        c.useOfficialKey = json::boolOr(map, kRecord, "useOfficialKey", true);
    else
        c.useOfficialKey = !storedKey || storedKey->isEmpty() || *storedKey == officialKey;
    c.apiKey = storedKey.value_or(QString());
    // Keeps the official key out of the own-key field. Otherwise turning the official channel off
    // would go on using it, and the speech getters, which read `apiKey`, could pass it on.
    if (!officialKey.isEmpty() && c.apiKey == officialKey) c.apiKey.clear();

    c.asrStreamUrl = textOr(map, "asrStreamUrl", {});
    c.asrBaseUrl = textOr(map, "asrBaseUrl", {});
    c.asrApiKey = textOr(map, "asrApiKey", {});
    // The three speech fields are read first because the inferred value depends on them. One that
    // is not blank is enough to turn the official service off; a stored model name alone is not.
    if (json::find(map, "useOfficialAsr"))
        c.useOfficialAsr = json::boolOr(map, kRecord, "useOfficialAsr", true);
    else
        c.useOfficialAsr = js::trim(c.asrStreamUrl).isEmpty() && js::trim(c.asrBaseUrl).isEmpty() &&
                           js::trim(c.asrApiKey).isEmpty();

    // The fallbacks are the members' own initial values, so these defaults are set in one place,
    // the struct.
    c.providerName = textOr(map, "providerName", c.providerName);
    c.baseUrl = textOr(map, "baseUrl", c.baseUrl);
    c.modelName = textOr(map, "modelName", c.modelName);
    if (const Json* t = json::find(map, "temperature")) {
        // Whole numbers pass too: a stored 1 becomes 1.0.
        if (!t->is_number()) json::fail(kRecord, "temperature", "a number", t);
        c.temperature = t->get<double>();
    }
    c.asrModelName = textOr(map, "asrModelName", {});
    c.asrStreamProtocol = textOr(map, "asrStreamProtocol", c.asrStreamProtocol);
    c.asrAllowEmptyKey = json::boolOr(map, kRecord, "asrAllowEmptyKey", false);
    return c;
}

Json AIConfig::toMap() const {
    Json map = Json::object();
    map["providerName"] = providerName.toStdString();
    map["baseUrl"] = baseUrl.toStdString();
    map["apiKey"] = useOfficialKey ? std::string() : apiKey.toStdString();
    map["modelName"] = modelName.toStdString();
    map["temperature"] = temperature;
    // Needed even beside an empty key: with the switch off and no key typed, fromMap would
    // otherwise infer true and turn the official channel back on.
    map["useOfficialKey"] = useOfficialKey;
    map["useOfficialAsr"] = useOfficialAsr;
    map["asrBaseUrl"] = asrBaseUrl.toStdString();
    map["asrApiKey"] = asrApiKey.toStdString();
    map["asrModelName"] = asrModelName.toStdString();
    map["asrStreamUrl"] = asrStreamUrl.toStdString();
    map["asrStreamProtocol"] = asrStreamProtocol.toStdString();
    map["asrAllowEmptyKey"] = asrAllowEmptyKey;
    return map;
}

AIConfig AIConfig::copyWith(const AIConfigChanges& changes) const {
    // An empty text is a change as well and clears its field; only an unset optional keeps the old
    // value.
    AIConfig c = *this;
    if (changes.apiKey) c.apiKey = *changes.apiKey;
    if (changes.asrAllowEmptyKey) c.asrAllowEmptyKey = *changes.asrAllowEmptyKey;
    if (changes.asrApiKey) c.asrApiKey = *changes.asrApiKey;
    if (changes.asrBaseUrl) c.asrBaseUrl = *changes.asrBaseUrl;
    if (changes.asrModelName) c.asrModelName = *changes.asrModelName;
    if (changes.asrStreamUrl) c.asrStreamUrl = *changes.asrStreamUrl;
    if (changes.baseUrl) c.baseUrl = *changes.baseUrl;
    if (changes.modelName) c.modelName = *changes.modelName;
    if (changes.providerName) c.providerName = *changes.providerName;
    if (changes.temperature) c.temperature = *changes.temperature;
    if (changes.useOfficialAsr) c.useOfficialAsr = *changes.useOfficialAsr;
    if (changes.useOfficialKey) c.useOfficialKey = *changes.useOfficialKey;
    return c;
}

QString AIConfig::effectiveApiKey() const {
    return useOfficialKey ? DeploymentSettings::officialChannelKey() : js::trim(apiKey);
}

bool AIConfig::hasValidKey() const {
    // Tells only that a key is present, not that the endpoint accepts it. While the official
    // channel is on, a typed own key makes no difference.
    return !effectiveApiKey().isEmpty();
}

bool AIConfig::isMainEndpointAsrCompatible() const {
    const QString base = baseUrl.toLower();
    for (const char* known : {"siliconflow", "groq", "openai", "localhost", "127.0.0.1"})
        if (base.contains(QLatin1String(known))) return true;
    return false;
}

QString AIConfig::effectiveAsrBaseUrl() const {
    const QString own = js::trim(asrBaseUrl);
    if (!own.isEmpty()) return own;
    if (isMainEndpointAsrCompatible()) return js::trim(baseUrl);
    return DeploymentSettings::defaultAsrBaseUrl();
}

QString AIConfig::effectiveAsrModel() const {
    const QString own = js::trim(asrModelName);
    if (!own.isEmpty()) return own;
    // Looks at the address in effect, not the typed field. With no speech address and a chat base
    // containing "groq", that base is chosen and the model is whisper-large-v3.
    const QString base = effectiveAsrBaseUrl().toLower();
    if (base.contains(QLatin1String("siliconflow"))) return QStringLiteral("FunAudioLLM/SenseVoiceSmall");
    if (base.contains(QLatin1String("groq"))) return QStringLiteral("whisper-large-v3");
    return QStringLiteral("whisper-1");
}

QString AIConfig::effectiveAsrApiKey() const {
    const QString own = js::trim(asrApiKey);
    if (!own.isEmpty()) return own;
    // Reads the typed key directly, since effectiveApiKey could return the official one.
    const QString chatKey = js::trim(apiKey);
    if (chatKey.isEmpty()) return {};
    // The own chat key goes only to the chat endpoint's host, never to another typed address.
    if (!js::trim(asrBaseUrl).isEmpty()) return sameHost(asrBaseUrl, baseUrl) ? chatKey : QString();
    // With no speech address typed, this same test makes effectiveAsrBaseUrl choose the chat base,
    // so the key returns to its own endpoint. If the test fails, the default base is in use and
    // gets no chat key.
    if (isMainEndpointAsrCompatible()) return chatKey;
    return {};
}

bool AIConfig::isLocalAsrEndpoint() const {
    return containsLoopback(effectiveAsrBaseUrl().toLower());
}

bool AIConfig::canUseEmptyKeyForHttpAsr() const {
    // The switch counts only together with a typed address, so leaving it on after clearing the
    // address does not allow keyless calls to a fallback that is not local.
    return isLocalAsrEndpoint() || (asrAllowEmptyKey && !js::trim(asrBaseUrl).isEmpty());
}

QString AIConfig::effectiveAsrStreamUrl() const {
    return normalizeStreamingAsrUrl(useOfficialAsr ? DeploymentSettings::officialAsrStreamUrl()
                                                   : asrStreamUrl);
}

QString AIConfig::effectiveAsrStreamApiKey() const {
    if (useOfficialAsr) return {};
    const QString own = js::trim(asrApiKey);
    if (!own.isEmpty()) return own;
    const QString chatKey = js::trim(apiKey);
    if (chatKey.isEmpty()) return {};
    // The streaming address may be wss and the chat base https; only the hosts are compared. An
    // unusable streaming address is "" here and yields no key.
    return sameHost(effectiveAsrStreamUrl(), baseUrl) ? chatKey : QString();
}

bool AIConfig::hasValidAsrConfig() const {
    // One way to reach speech is enough: a streaming address, a key for HTTP, or an endpoint that
    // may be called without a key.
    return !effectiveAsrStreamUrl().isEmpty() || !effectiveAsrApiKey().isEmpty() ||
           canUseEmptyKeyForHttpAsr();
}

bool AIConfig::hasValidStreamingAsrConfig() const {
    return !effectiveAsrStreamUrl().isEmpty();
}

QString AIConfig::normalizeStreamingAsrUrl(const QString& url) {
    QString text = js::trim(url);
    if (text.isEmpty()) return {};
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("wss://"));
    QUrl parsed(text, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return {};
    // A scheme outside the two pairs below, such as ftp, gives "" and is not replaced.
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        parsed.setScheme(QStringLiteral("ws"));
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        parsed.setScheme(QStringLiteral("wss"));
    else
        return {};
    // Only a missing path is filled in; a typed one such as "/v2/listen" stays as it is.
    if (parsed.path().isEmpty() || parsed.path() == QLatin1String("/"))
        parsed.setPath(QStringLiteral("/ws/asr/stream"));
    return parsed.toString();
}

} // namespace kv
