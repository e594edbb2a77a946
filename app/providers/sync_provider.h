#pragma once

#include "platform/provider_container.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkRequest;

namespace kv {

class AppStrings;

/// A note as sync sees it, and the notes store's deletion record (`isDeleted` true): the id is the
/// note's path below the notes root with "/" separators and every ".md" removed.
struct MarkdownNote {
    QString id;
    QString title;   ///< file name without ".md"
    QString content; ///< "" in records that only mark a rename, a move or a wipe
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QString> folder; ///< relative to the root with "/"; none or "" for the root
    /// What took the note away from its id, in a deletion record: the person deleted it, or a
    /// rename, a move or a wipe left the old id behind. None in notes and in records written
    /// before it was kept.
    enum class Removal { deletion, rename, move, wipe };
    std::optional<Removal> removal{};
    /// The id the note went on under, in the record a rename or a move leaves of its old id.
    std::optional<QString> movedTo{};
    /// Where the text comes from, in a note sent by sync: the digests (`NoteSyncBase::digest`) of
    /// the texts it was made from, most recent first, at most `NoteSyncBase::kMadeFromLimit`.
    /// Empty for a text made from nothing synced; none in records written before it was kept.
    std::optional<QList<QByteArray>> madeFrom{};

    /// {"id","title","content","updatedAt" (ms),"isDeleted"} plus "folder" when not empty,
    /// "removal" ("delete", "rename", "move", "wipe") and "movedTo" when known and "madeFrom"
    /// (Base64 texts) when set.
    nlohmann::ordered_json toMap() const;
    /// Lenient: "id" falls back to "title" then ""; texts default to ""; a missing "updatedAt"
    /// reads as now; "isDeleted" defaults to false; an unknown "removal" reads as none.
    static MarkdownNote fromMap(const nlohmann::ordered_json& map);

    bool operator==(const MarkdownNote&) const = default;
};

/// What this device and the account last agreed each note held: note id → digest of its text, as
/// of the last sync that brought the text here or sent it there, and the texts that text was made
/// from. A merge reads it to tell which side changed a note since, and a send to tell what the
/// note's text now was made from.
struct NoteSyncBase {
    /// How many earlier texts a note's record names.
    static constexpr qsizetype kMadeFromLimit = 12;
    QHash<QString, QByteArray> digests;
    /// Note id → `MarkdownNote::madeFrom` of the agreed text (absent: none known).
    QHash<QString, QList<QByteArray>> madeFrom;
    /// Note id → the agreed text itself, where it is known: the common start from which a note
    /// changed here and elsewhere is joined line by line.
    QHash<QString, QString> texts;
    /// Note id → the text agreed before the agreed one, where it is known. Another device may have
    /// made its text from that one while this device's send, landing first, was written over by
    /// it: the two texts are then joined from it.
    QHash<QString, QString> previousTexts;
    /// The digest of a note's text; a leading byte-order mark is no part of it.
    static QByteArray digest(const QString& text);
    /// What a text of the note whose digest is `current` was made from: the agreed text's own
    /// list when it is that text, else the agreed text followed by its list (bounded); empty when
    /// nothing was agreed.
    QList<QByteArray> madeFromFor(const QString& id, const QByteArray& current) const;
    /// Notes whose agreed text this device took from the server and has not changed since: a
    /// device holding such a text made nothing of its own in it.
    QSet<QString> taken;
    /// Takes `text` with `from` as what both sides hold of the note (no longer `taken` when the
    /// text differs from the one agreed before).
    void agree(const QString& id, const QByteArray& text, std::optional<QList<QByteArray>> from);
    /// The same, keeping the agreed text itself (`content`, whose digest is `text`).
    void agree(const QString& id, const QByteArray& text, std::optional<QList<QByteArray>> from,
               const QString& content);
    /// `agree`, for a text this device took from the server.
    void take(const QString& id, const QByteArray& text, std::optional<QList<QByteArray>> from,
              const QString& content) {
        agree(id, text, std::move(from), content);
        taken.insert(id);
    }
    /// The agreed text of `id`, when it is known.
    std::optional<QString> agreedText(const QString& id) const;
    /// The earlier text `id` keeps once the text whose digest is `next` is agreed: the agreed text
    /// when that changes and is known, else the earlier one kept so far.
    std::optional<QString> previousFor(const QString& id, const QByteArray& next) const;
    void forget(const QString& id) {
        digests.remove(id);
        madeFrom.remove(id);
        texts.remove(id);
        previousTexts.remove(id);
        taken.remove(id);
    }
    bool operator==(const NoteSyncBase&) const = default;
};

/// What a merge of the server's notes did besides writing them.
struct NoteImportResult {
    /// The names of the notes made to keep this device's text of a note changed on both sides.
    QStringList copies;
    /// Whether every copy was made of a note this device and the account had agreed on: the
    /// server's text then comes from another device's change. False when nothing was agreed (the
    /// texts merely differ).
    bool copiesChangedElsewhere = true;
    /// Set when some pulled note or deletion could not be written here (the notes written before
    /// it stay); the next pull writes what is missing.
    bool writeFailed = false;
    /// ... and why, in the person's words (the disk is full, a name is too long, ...).
    QString failure;
};

struct SyncConflictReport;
struct Todo;
struct TodoListModel;
enum class ConflictResolutionChoice;

struct SyncState {
    bool isLoggedIn = false;
    bool hasPasscode = false;
    bool isSyncing = false;
    std::optional<QString> email;
    /// End of the last completed full sync, local time.
    std::optional<QDateTime> lastSynced{};
    /// The account whose data is on this device, as read when the holder was built.
    std::optional<QString> dataOwner{};
    /// A comparison that waits for the person's decision.
    std::shared_ptr<const SyncConflictReport> pendingConflict{};
    /// Data kind → the message its last attempt (pull or send) failed with; a kind whose last
    /// attempt went through has no entry.
    QHash<QString, QString> failedKinds{};
    /// The message of the last sync that failed, while a kind is still failed.
    std::optional<QString> lastFailure{};
    /// Since when this device holds something it has asked to send and that has not reached the
    /// server (local time); none when nothing waits.
    std::optional<QDateTime> pendingSince{};
    /// Something has waited to be sent for longer than one poll.
    bool sendOverdue = false;
    /// The server refused the account's credential: nothing syncs until the person signs in again.
    bool credentialRefused = false;

    /// Every kind's last attempt went through and nothing waits to be sent for longer than a poll.
    bool isUpToDate() const { return failedKinds.isEmpty() && !sendOverdue && !credentialRefused; }
};

struct SyncResult {
    bool success = false;
    QString message;
    /// A cloud snapshot could not be opened with the stored passcode.
    bool decryptionFailed = false;
    /// The kind tried to send its data (whether the server took it or not).
    bool sendTried = false;
};

/// The result of registration and of the code request.
struct AuthResult {
    bool success = false;
    QString message;
    std::optional<QString> code{};   ///< the server's error code, or "NETWORK_ERROR"
    std::optional<int> retryAfter{}; ///< whole seconds
};

/// How an offered passcode fared: taken and stored, refused by the account's verifier, or not
/// checked because a request failed (network, server, malformed answer).
enum class PasscodeOutcome { accepted, wrongPasscode, requestFailed };
/// How deleting the account ended: a refused password is told apart from a request that never
/// got its answer (no network, the server down or failing).
enum class DeleteAccountOutcome { deleted, wrongPassword, requestFailed };

/// A cloud snapshot that decrypts to nothing; the message is the person's.
class SyncDecryptionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A pulled snapshot of one data kind.
template <class T> struct CloudDataResult {
    QList<T> data{};
    bool exists = false; ///< false on 404
    std::optional<qint64> updatedAt{};
    std::optional<QString> defaultListName{};
    std::optional<qint64> defaultListNameUpdatedAt{};
};

/// What end-to-end encryption of the signed-in account needs: the e-mail address, the passcode
/// and the salt (absent for accounts made without one).
struct E2eeCredentials {
    QString email;
    QString passcode;
    std::optional<QString> salt;
    bool operator==(const E2eeCredentials&) const = default;
};

/// The account and sync state holder: sign-in, registration and the end-to-end passcode; the
/// one-job-at-a-time queue that syncs the five data kinds; the comparison with the cloud after a
/// passcode is accepted; the notification socket.
///
/// Built without a container it is a stand-in that stays signed out and never syncs (tests of
/// other stores derive from it).
class SyncNotifier : public StateNotifier<SyncState> {
    Q_OBJECT
public:
    /// The verifier's plaintext, the same in every installation (17 ASCII characters).
    static inline const QString kVerifierMarker = QStringLiteral("KalmoVessa-E2EE:1");
    static inline const QString kSuccessMessage = QStringLiteral("同步完成！(Sync complete!)");

    SyncNotifier();
    /// A stand-in showing `initial`.
    explicit SyncNotifier(SyncState initial);
    explicit SyncNotifier(Ref ref);
    ~SyncNotifier() override;

    // Account
    QCoro::Task<bool> login(QString email, QString password);
    /// Registration with the e-mailed code; `lang` "zh" or "en".
    QCoro::Task<AuthResult> registerAccount(QString email, QString password, QString code, QString lang);
    QCoro::Task<AuthResult> sendRegisterCode(QString email, QString lang);
    /// True when the passcode matched the account's verifier (or made the first one) and is stored.
    QCoro::Task<bool> setPasscode(QString passcode);
    /// `setPasscode` telling a passcode the verifier refused from one that could not be checked.
    QCoro::Task<PasscodeOutcome> offerPasscode(QString passcode);
    QCoro::Task<DeleteAccountOutcome> deleteAccount(QString password);
    /// Stops sync (socket, timers, new jobs; waits for the running one; flushes pending saves),
    /// then forgets the account, and with `clearLocalData` the tasks, lists and notes too.
    QCoro::Task<> logout(bool clearLocalData);

    // Sync queue
    virtual QCoro::Task<SyncResult> syncNow(bool pullOnly = false);
    virtual QCoro::Task<SyncResult> syncPlugin(QString kind, bool pullOnly = false);
    QCoro::Task<CloudDataResult<Todo>> fetchCloudTodos(QString email, QString passcode,
                                                       std::optional<QString> salt);
    QCoro::Task<CloudDataResult<TodoListModel>> fetchCloudTodoLists(QString email, QString passcode,
                                                                    std::optional<QString> salt);

    // Conflicts
    QCoro::Task<> resolveConflict(ConflictResolutionChoice choice);
    QCoro::Task<> resolveAccountSwitchMerge();
    QCoro::Task<> resolveAccountSwitchWipeAndLoad();

    /// The account's e-mail, passcode and salt when a user is signed in, has set a passcode and a
    /// non-empty passcode is held; none otherwise.
    virtual std::optional<E2eeCredentials> getActiveE2eeCredentials() const;
    /// The credential the server issued at sign-in; none when signed out.
    virtual std::optional<QString> syncCredential() const;

    /// Whether the socket or any of its timers is alive.
    bool isSocketActive() const;
    /// Completes when the secure entries have been read (at once for a stand-in).
    QCoro::Task<> ensureLoaded();

signals:
    /// A sync kept this device's text of notes as the copies named, the note taking the server's
    /// text: changed on both sides (`changedElsewhere`), or differing with nothing agreed before.
    void notesKeptAsCopies(const QStringList& copyNames, bool changedElsewhere = true);

protected:
    using StateNotifier::setState;
    /// Held in memory only, for the signed-in account.
    void setAccountSecrets(QString passcode, std::optional<QString> salt, std::optional<QString> credential);

private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> d;
    QString m_passcode;
    std::optional<QString> m_salt;
    std::optional<QString> m_credential;
};

/// The sync server's origin, a setting: "sync_base_url" in the preferences, else the environment
/// variable KALMO_VESSA_SYNC_URL, else an address under the reserved ".invalid" domain to which
/// nothing is ever sent. Paths of the sync protocol are resolved against it.
class SyncBaseUrlNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("sync_base_url");
    static inline const char* kEnvironmentVariable = "KALMO_VESSA_SYNC_URL";
    static inline const QString kDefault = QStringLiteral("https://sync.kalmovessa.invalid");
    explicit SyncBaseUrlNotifier(QString url = kDefault) : StateNotifier(std::move(url)) {}
    void set(QString url) { setState(std::move(url)); }
};

/// The sync server's origin.
extern const Provider<SyncBaseUrlNotifier> syncBaseUrlProvider;
/// The one HTTP client of sync: every request of sync and of asset sync goes through it.
extern const Provider<QNetworkAccessManager> syncHttpClientProvider;

/// Why requests must not go to `syncBaseUrl` (for the log; the person reads
/// `AppStrings::syncServerAddressUnusable`): it is not https (http only for a loopback host, for
/// tests) or its host is under ".invalid". None when it is usable.
std::optional<QString> syncOriginProblem(const QString& syncBaseUrl);
/// The notification socket's address: the origin with "ws"/"wss" for "http"/"https", the path
/// "/ws/sync" and the percent-encoded e-mail.
QString syncSocketAddress(const QString& syncBaseUrl, const QString& email);
/// The stall time-out of every sync request, before the time scale.
constexpr int kSyncTransferTimeoutMs = 60000;
/// How often a signed-in device pulls, before the time scale.
constexpr int kSyncPollMs = 25000;
/// Why a request reached no answer, in the person's language: `error` is the request's
/// `QNetworkReply::NetworkError`, `host` the server's host name.
QString syncNetworkFailureText(int error, const QString& host, const AppStrings& strings);

/// Whether `address` has the scheme, host and port of `syncBaseUrl`.
bool isSyncOrigin(const QString& address, const QString& syncBaseUrl);
/// Prepares a request for the sync protocol: a request to the sync origin carries the account's
/// credential (a bearer header) and follows no redirect that leaves the origin; any other request
/// (storage addresses the server hands out) gets no credential. Answers whether it was attached.
bool applySyncCredential(QNetworkRequest& request, const QString& syncBaseUrl, const SyncNotifier& sync);

/// Always true; the socket opens only while it is.
inline const Provider<bool> syncWebSocketEnabledProvider{"syncWebSocketEnabledProvider",
                                                         [](Ref&) { return std::make_unique<bool>(true); }};

std::unique_ptr<SyncNotifier> makeSyncNotifier(Ref& ref);

inline const Provider<SyncNotifier> syncProvider{"syncProvider", makeSyncNotifier};

} // namespace kv
