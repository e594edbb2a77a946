#pragma once

#include "models/ai_attachment.h"
#include "models/ai_session.h"
#include "platform/provider_container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class Clock;
class PreferenceStore;
class StorageAlertsNotifier;

/// Every AI chat session, newest created first, and the active one. Never empty.
struct AISessionState {
    QList<AISession> sessions;
    QString activeSessionId;

    /// The session with the active id, or the first one when none has it.
    const AISession& activeSession() const;
    AISessionState copyWith(std::optional<QString> activeSessionId = std::nullopt,
                            std::optional<QList<AISession>> sessions = std::nullopt) const;
};

/// Holds the AI chat sessions and keeps them as one JSON text: the array of every session. Every
/// change sets the state at once and starts its write without waiting for it; the writes go out in
/// the order of the changes, each with the whole list.
///
/// The text lives in a file of its own beside the preference file, named after its key
/// ("kalmo_vessa_ai_sessions_v1.json"), so that a long history never slows the preferences'
/// reading at start or their writes. It is read when the sessions are first needed. Changes made
/// while a write runs go out together in the next one, on the storage thread; a failed write is
/// reported and the next change writes again. An unreadable file (or a folder in its place) is set
/// aside when it is read; when only some of its sessions are unreadable, the readable ones are
/// written back as the file at once.
/// With preferences kept in memory only (no file), the text stays under the key in them.
///
/// Sessions an older version kept under the key in the preferences move to the file
/// (`moveOutOfPreferences`); a stored text there that cannot be read starts one new session, and
/// is kept under the set-aside key before the first write replaces it.
class AISessionNotifier : public StateNotifier<AISessionState> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_ai_sessions_v1");
    static inline const QString kUnreadableKey = QStringLiteral("kalmo_vessa_ai_sessions_v1_unreadable");
    static inline const QString kFileName = QStringLiteral("kalmo_vessa_ai_sessions_v1.json");
    /// A sessions file larger than this is no history this program wrote: it is set aside unread.
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
    /// A first user message longer than this is cut for the title.
    static constexpr qsizetype kTitleLength = 20;

    explicit AISessionNotifier(ProviderContainer& container);
    /// Waits for the running write and writes what is still unwritten.
    ~AISessionNotifier() override;

    /// The sessions file beside the preference file; empty when the preferences have no file.
    static QString sessionsFilePath(const PreferenceStore& prefs);
    /// Moves sessions kept under the key in the preferences into the sessions file. When the file
    /// holds sessions too (an older version ran since they moved), the file keeps both: every
    /// session by its id, the later updated one of two with one id. The key goes only once the
    /// file holds them; answers false when it could not be written (the key then stays, and the
    /// sessions stay in the preferences). Nothing to move answers true.
    static bool moveOutOfPreferences(PreferenceStore& prefs, const QDateTime& now);

    /// A new session (titled "新对话" when no title is given) before all others, made active.
    AISession createNewSession(std::optional<QString> title = std::nullopt);
    /// Makes the session with `id` active; nothing when there is none.
    void selectSession(const QString& id);
    /// Removes the session; a new one takes the place of the last. The first remaining session
    /// becomes active when the active one went.
    void deleteSession(const QString& id);
    /// Sets the trimmed title of the session with `id`.
    void renameSession(const QString& id, const QString& title);
    /// Appends a message to the active session; the first user message of a session titles it.
    void addMessageToActive(const QString& role, const QString& content,
                            std::optional<QList<AIAttachment>> attachments = std::nullopt,
                            std::optional<QString> thinking = std::nullopt);
    /// Appends a message to the session with `id`, active or not, like `addMessageToActive`, with
    /// the stored undo of its agent turn when given (under "undo"); answers false (and changes
    /// nothing) when no session has that id.
    bool addMessageToSession(const QString& id, const QString& role, const QString& content,
                             std::optional<QList<AIAttachment>> attachments = std::nullopt,
                             std::optional<QString> thinking = std::nullopt,
                             std::optional<QString> undo = std::nullopt);
    /// Removes the text under `key` from the message at `index` of the session with `id`; nothing
    /// when there is no such message or it has no such text. The session's time stays.
    void removeMessageValue(const QString& id, int index, const QString& key);
    /// Drops the active session's messages from `index` on; nothing when `index` is out of range.
    void truncateMessagesFrom(int index);

    /// The stored form of `sessions`: the JSON array of their objects.
    static QString encodeSessions(const QList<AISession>& sessions);

private:
    struct SessionsFile;
    static AISessionState load(PreferenceStore& prefs, const QDateTime& now,
                               std::optional<QString>* unreadable);
    /// Reads the sessions file; an unreadable one is set aside (or blocks every write).
    AISessionState loadFile(const QDateTime& now);
    /// A session made now with an id no session in `sessions` has.
    AISession newSession(const QList<AISession>& sessions, std::optional<QString> title) const;
    void _saveSessions(const QList<AISession>& sessions);
    /// Writes the newest unwritten list to the sessions file.
    QCoro::Task<> writePending();

    PreferenceStore& m_prefs;
    Clock& m_clock;
    StorageAlertsNotifier& m_alerts;
    /// The sessions file; null while the sessions are kept in the preferences.
    std::unique_ptr<SessionsFile> m_file;
    /// The stored text that could not be read, until it has been set aside.
    std::optional<QString> m_unreadableText;
};

inline const Provider<AISessionNotifier> aiSessionProvider{
    "aiSessionProvider", [](Ref& ref) { return std::make_unique<AISessionNotifier>(ref.container()); }};

/// The quick prompts the AI workspace offers. Without stored prompts they are the four defaults
/// of the interface language, and follow it.
class AICustomPromptsNotifier : public StateNotifier<QStringList> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_ai_custom_prompts_v1");

    explicit AICustomPromptsNotifier(ProviderContainer& container);

    static QStringList defaultPrompts(bool isZh);

    /// Trims, drops blanks and keeps the order; nothing left gives the defaults of the interface
    /// language. Publishes, then stores the list (defaults included); completes when written.
    QCoro::Task<> setPrompts(QStringList prompts);

private:
    bool isZh() const;

    ProviderContainer& m_container;
    PreferenceStore& m_prefs;
    /// Whether a list is stored; until then the defaults follow the language.
    bool m_stored = false;
};

inline const Provider<AICustomPromptsNotifier> aiCustomPromptsProvider{
    "aiCustomPromptsProvider",
    [](Ref& ref) { return std::make_unique<AICustomPromptsNotifier>(ref.container()); }};

} // namespace kv
