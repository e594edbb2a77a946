#pragma once

// The inside of SyncNotifier, shared by its source files (account, queue and kinds, socket).

#include "models/json_fields.h"
#include "sync_provider.h"
#include "sync_unsent.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QTimer;
class QWebSocket;

namespace kv {

class Completion;
class PreferenceStore;

/// A pulled record that is not what its kind holds (not JSON, wrong types): a failure of that kind
/// alone, which changes nothing here.
class SyncRecordUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One answer of the sync server.
struct SyncHttpAnswer {
    int status = 0;
    QByteArray body;
};

struct SyncNotifier::Impl {
    explicit Impl(SyncNotifier* q, Ref ref);
    ~Impl();

    SyncNotifier* q;
    Ref ref;
    /// False once the holder is gone; coroutines check it after every wait.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    /// The secure entries have been read.
    std::shared_ptr<Completion> loaded;
    /// The running job of the queue, or none.
    std::shared_ptr<Completion> running;
    /// Set while signing out: new jobs are refused.
    bool stopping = false;
    /// The comparison after a passcode runs (it starts no second one).
    bool checking = false;
    /// The notes both sides last agreed on, once read from its secure entry.
    std::optional<NoteSyncBase> noteBase;
    /// Why the notes' agreement file may not be written: it could be neither read nor set aside.
    QString noteBaseBlocked;
    /// What the account's server last held of each record, once read from its secure entry.
    std::optional<SyncAcceptedMarks> marks;
    /// Kinds whose last send did not reach the server (it was away): the next pull that reaches
    /// it sends them again, so that what was written meanwhile is not left on this device alone.
    QSet<QString> unsent;
    /// Set while a pull-only job runs that also sends each kind holding what the server's record
    /// lacks (every pull but the load after a wipe).
    bool sendLacking = false;
    /// Whether a kind whose pull reached the server sends now: always in a run that sends; in a
    /// pull, when this device holds what the record lacks (`lacking`) or its last send failed.
    bool sendsAfterPull(const QString& kind, bool pullOnly, bool lacking) const {
        return !pullOnly || (sendLacking && (lacking || unsent.contains(kind)));
    }

    // Socket (owned here, parented to the holder).
    QPointer<QWebSocket> socket;
    QTimer* pingTimer = nullptr;
    QTimer* pollTimer = nullptr;
    QTimer* reconnectTimer = nullptr;

    PreferenceStore& prefs() const;
    int scaled(int ms) const;
    qint64 nowMs() const;
    QString baseUrl() const;
    /// The texts in the person's language, for the messages of a sync.
    AppStrings strings() const;
    /// "?email=" with the address percent-encoded as a query component ("+" and "@" included).
    static QString emailQuery(const QString& email);

    /// Sends one request to the sync origin and answers its status and body; throws with the
    /// reason on a refused origin, a failed connection, a stall and when the holder went away.
    static QCoro::Task<SyncHttpAnswer> send(SyncNotifier* q, QByteArray method, QString pathAndQuery,
                                            std::optional<QByteArray> jsonBody);
    static QCoro::Task<SyncHttpAnswer> getJson(SyncNotifier* q, QString pathAndQuery);
    static QCoro::Task<SyncHttpAnswer> postJson(SyncNotifier* q, QString path, Json body);

    // Account
    void load();
    QCoro::Task<> loadSecrets();
    static AuthResult errorResult(const SyncHttpAnswer& answer, const QString& fallback);
    QCoro::Task<> storeSecret(QString name, QString value);
    /// The notes both sides last agreed on (read once; empty when unreadable).
    static QCoro::Task<NoteSyncBase> readNoteBase(SyncNotifier* q);
    /// Keeps `base` as the agreement, in memory and in its secure entry.
    static QCoro::Task<> storeNoteBase(SyncNotifier* q, NoteSyncBase base);
    /// Takes what the signed-in account's server now holds into the marks (`change` edits them;
    /// marks of another account are dropped first) and keeps them in their secure entry.
    static QCoro::Task<> acceptMarks(SyncNotifier* q, std::function<void(SyncAcceptedMarks&)> change);
    /// Replaces the marks and their secure entry with `marks`.
    static QCoro::Task<> storeMarks(SyncNotifier* q, SyncAcceptedMarks marks);

    // Queue
    static QCoro::Task<SyncResult> enqueue(SyncNotifier* q, std::function<QCoro::Task<SyncResult>()> job);
    static QCoro::Task<> waitForRunningJob(SyncNotifier* q);
    /// Why no job may run now, or none.
    std::optional<QString> jobRefusal() const;
    /// Whether an answer of the sync server refuses the credential it was sent with (401, or the
    /// server's words for an invalid or expired credential).
    static bool refusesCredential(const SyncHttpAnswer& answer);
    /// The server refused the account's credential: the socket, its poll and every further job
    /// stop, and the state says so, until the person signs in again.
    void credentialWasRefused();
    /// The data on the device belong to another account than the signed-in one.
    bool ownedByAnotherAccount() const;
    std::optional<QString> dataOwner() const;

    /// A full run; a pull-only one also sends what the server lacks unless `loadOnly`.
    static QCoro::Task<SyncResult> runFullSync(SyncNotifier* q, bool pullOnly, bool loadOnly = false);
    static QCoro::Task<SyncResult> runKind(SyncNotifier* q, QString kind, bool pullOnly);
    /// Notes how a kind's send ended in `unsent` and in what waits to be sent.
    void noteSendOutcome(const QString& kind, const SyncResult& result);
    /// Notes how a kind's run ended: its send as above, or a pull that found nothing to send.
    void noteOutcome(const QString& kind, const SyncResult& result, bool pullOnly);

    // Status shown to the person (the state's failed kinds, pending send and overdue flag)
    /// When a send was asked for: on the steady clock (how long it waits) and on the container's
    /// clock (what the state says).
    struct PendingSend {
        qint64 steadyMs = 0;
        qint64 wallMs = 0;
    };
    /// Kind → the send of it that was asked for and has not gone through.
    QHash<QString, PendingSend> pendingKinds;
    /// Fires when the oldest pending send has waited one poll.
    QTimer* overdueTimer = nullptr;
    /// The kinds a run of the id `kind` covers: the kind itself (its alias resolved), none for an
    /// unknown id.
    static QStringList kindsOf(const QString& kind);
    /// A send of `kinds` has been asked for: they wait from now unless they already did.
    void markPending(const QStringList& kinds);
    /// Keeps how the last attempt of `kind` ended; `message` none when it went through.
    void noteAttempt(const QString& kind, std::optional<QString> message);
    /// Puts the failed kinds, the last failure (`failure`, or the old one while a kind is still
    /// failed) and the pending send into the state.
    void publishStatus(std::optional<QString> failure = std::nullopt);
    /// Forgets every failure and pending send (signed out).
    void clearStatus();
    QHash<QString, QString> failedKinds;
    /// One kind's procedure; an error that escapes is the caller's.
    static QCoro::Task<SyncResult> syncKind(SyncNotifier* q, QString kind, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncResult> syncTodos(SyncNotifier* q, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncResult> syncLists(SyncNotifier* q, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncResult> syncNotes(SyncNotifier* q, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncResult> syncDecor(SyncNotifier* q, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncResult> syncConfig(SyncNotifier* q, E2eeCredentials c, bool pullOnly);
    static QCoro::Task<SyncHttpAnswer> pushSnapshot(SyncNotifier* q, QString kind, QString email,
                                                    QByteArray payload, qint64 updatedAt);

    // Conflicts
    static QCoro::Task<> postLoginCheck(SyncNotifier* q, QString email, QString passcode,
                                        std::optional<QString> salt);
    void setSyncing(bool on);

    // Socket
    void openSocket(const QString& email);
    void closeSocket();
    void queuePullIfIdle();
    void onSocketMessage(const QString& text);
    void scheduleReconnect();
};

/// The sealed text form of a snapshot's UTF-8 text (Latin-1), for workers.
QByteArray sealSnapshot(std::string_view utf8, const QByteArray& key);

} // namespace kv
