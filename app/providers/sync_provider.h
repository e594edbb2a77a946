#pragma once

#include "platform/provider_container.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

namespace kv {

/// A note as sync sees it, and the notes store's deletion record (`isDeleted` true): the id is the
/// note's path below the notes root with "/" separators and every ".md" removed.
struct MarkdownNote {
    QString id;
    QString title;   ///< file name without ".md"
    QString content; ///< "" in records that only mark a rename, a move or a wipe
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QString> folder; ///< relative to the root with "/"; none or "" for the root

    /// {"id","title","content","updatedAt" (ms),"isDeleted"} plus "folder" when not empty.
    nlohmann::ordered_json toMap() const;
    /// Lenient: "id" falls back to "title" then ""; texts default to ""; a missing "updatedAt"
    /// reads as now; "isDeleted" defaults to false.
    static MarkdownNote fromMap(const nlohmann::ordered_json& map);

    bool operator==(const MarkdownNote&) const = default;
};

struct SyncState {
    bool isLoggedIn = false;
    bool hasPasscode = false;
    bool isSyncing = false;
    std::optional<QString> email;
};

struct SyncResult {
    bool success = false;
    QString message;
};

/// What end-to-end encryption of the signed-in account needs: the e-mail address, the passcode
/// and the salt (absent for accounts made without one).
struct E2eeCredentials {
    QString email;
    QString passcode;
    std::optional<QString> salt;
    bool operator==(const E2eeCredentials&) const = default;
};

/// The account and sync state holder. Until cloud sync is built this holder is signed out and
/// never syncs; the operations complete with a failed result.
class SyncNotifier : public StateNotifier<SyncState> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;

    virtual QCoro::Task<SyncResult> syncNow(bool pullOnly = false);
    virtual QCoro::Task<SyncResult> syncPlugin(QString kind, bool pullOnly = false);

    /// The account's e-mail, passcode and salt when a user is signed in, has set a passcode and a
    /// non-empty passcode is held; none otherwise.
    virtual std::optional<E2eeCredentials> getActiveE2eeCredentials() const;
    /// The credential the server issued at sign-in; none when signed out.
    virtual std::optional<QString> syncCredential() const;

protected:
    using StateNotifier::setState;
    /// Held in memory only, for the signed-in account.
    void setAccountSecrets(QString passcode, std::optional<QString> salt, std::optional<QString> credential);

private:
    QString m_passcode;
    std::optional<QString> m_salt;
    std::optional<QString> m_credential;
};

/// The sync server's origin, a setting ("sync_base_url" in the preferences; this default when
/// unset). Paths of the sync protocol are resolved against it.
class SyncBaseUrlNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("sync_base_url");
    static inline const QString kDefault = QStringLiteral("https://sync.kalmovessa.app");
    explicit SyncBaseUrlNotifier(QString url = kDefault) : StateNotifier(std::move(url)) {}
    void set(QString url) { setState(std::move(url)); }
};

/// The sync server's origin.
extern const Provider<SyncBaseUrlNotifier> syncBaseUrlProvider;
/// The one HTTP client of sync: every request of sync and of asset sync goes through it.
extern const Provider<QNetworkAccessManager> syncHttpClientProvider;

/// Whether `address` has the scheme, host and port of `syncBaseUrl`.
bool isSyncOrigin(const QString& address, const QString& syncBaseUrl);
/// Prepares a request for the sync protocol: a request to the sync origin carries the account's
/// credential (a bearer header) and follows no redirect that leaves the origin; any other request
/// (storage addresses the server hands out) gets no credential. Answers whether it was attached.
bool applySyncCredential(QNetworkRequest& request, const QString& syncBaseUrl, const SyncNotifier& sync);

inline const Provider<SyncNotifier> syncProvider{"syncProvider",
                                                 [](Ref&) { return std::make_unique<SyncNotifier>(); }};

} // namespace kv
