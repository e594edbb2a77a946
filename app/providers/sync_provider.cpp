#include "sync_provider.h"

#include "models/json_fields.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "providers/shared_preferences_provider.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace kv {

Json MarkdownNote::toMap() const {
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["title"] = json::toStd(title);
    m["content"] = json::toStd(content);
    m["updatedAt"] = updatedAt.toMSecsSinceEpoch();
    m["isDeleted"] = isDeleted;
    if (folder && !folder->isEmpty()) m["folder"] = json::toStd(*folder);
    return m;
}

MarkdownNote MarkdownNote::fromMap(const Json& map) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const Json* v = json::find(map, key);
        if (v && v->is_string()) return json::toQString(*v);
        return std::nullopt;
    };
    MarkdownNote n;
    n.title = text("title").value_or(QString());
    n.id = text("id").value_or(n.title);
    n.content = text("content").value_or(QString());
    const Json* at = json::find(map, "updatedAt");
    if (at && at->is_number_integer())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(at->get<std::int64_t>());
    else if (at && at->is_number())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at->get<double>()));
    else
        n.updatedAt = QDateTime::currentDateTime();
    const Json* deleted = json::find(map, "isDeleted");
    n.isDeleted = deleted && deleted->is_boolean() && deleted->get<bool>();
    n.folder = text("folder");
    return n;
}

QCoro::Task<SyncResult> SyncNotifier::syncNow(bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

QCoro::Task<SyncResult> SyncNotifier::syncPlugin(QString, bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

std::optional<E2eeCredentials> SyncNotifier::getActiveE2eeCredentials() const {
    const SyncState& s = state();
    if (!s.isLoggedIn || !s.hasPasscode || m_passcode.isEmpty()) return std::nullopt;
    return E2eeCredentials{s.email.value_or(QString()), m_passcode, m_salt};
}

std::optional<QString> SyncNotifier::syncCredential() const {
    if (!state().isLoggedIn) return std::nullopt;
    return m_credential;
}

void SyncNotifier::setAccountSecrets(QString passcode, std::optional<QString> salt,
                                     std::optional<QString> credential) {
    m_passcode = std::move(passcode);
    m_salt = std::move(salt);
    m_credential = std::move(credential);
}

const Provider<SyncBaseUrlNotifier> syncBaseUrlProvider{
    "syncBaseUrlProvider", [](Ref& ref) {
        std::optional<QString> stored;
        try {
            stored = ref.read(sharedPreferencesProvider).getString(SyncBaseUrlNotifier::kPreferenceKey);
        } catch (const UnimplementedError&) {
            stored.reset(); // no preference store (tests, tools): the default
        }
        if (stored && !stored->trimmed().isEmpty())
            return std::make_unique<SyncBaseUrlNotifier>(stored->trimmed());
        return std::make_unique<SyncBaseUrlNotifier>();
    }};

const Provider<QNetworkAccessManager> syncHttpClientProvider{
    "syncHttpClientProvider", [](Ref&) { return std::make_unique<QNetworkAccessManager>(); }};

bool isSyncOrigin(const QString& address, const QString& syncBaseUrl) {
    const QUrl url(address);
    const QUrl base(syncBaseUrl);
    if (!url.isValid() || !base.isValid() || base.host().isEmpty()) return false;
    const auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(url)) == base.port(defaultPort(base));
}

bool applySyncCredential(QNetworkRequest& request, const QString& syncBaseUrl, const SyncNotifier& sync) {
    if (!isSyncOrigin(request.url().toString(), syncBaseUrl)) return false;
    // A redirect to another origin would carry the credential there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const std::optional<QString> credential = sync.syncCredential();
    if (!credential || credential->isEmpty()) return false;
    request.setRawHeader("Authorization", "Bearer " + credential->toUtf8());
    return true;
}

} // namespace kv
