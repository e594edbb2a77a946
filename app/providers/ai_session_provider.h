#pragma once

#include "models/ai_attachment.h"
#include "models/ai_session.h"
#include "platform/provider_container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class Clock;
class PreferenceStore;

/// Every AI chat session, newest created first, and the active one. Never empty.
struct AISessionState {
    QList<AISession> sessions;
    QString activeSessionId;

    /// The session with the active id, or the first one when none has it.
    const AISession& activeSession() const;
    AISessionState copyWith(std::optional<QString> activeSessionId = std::nullopt,
                            std::optional<QList<AISession>> sessions = std::nullopt) const;
};

/// Holds the AI chat sessions and keeps them as one JSON text in the preferences. Every change
/// sets the state at once and starts its write without waiting for it; the writes go out in the
/// order of the changes, each with the whole list. A stored text that cannot be read starts one new
/// session, and is kept under the set-aside key before the first write replaces it.
class AISessionNotifier : public StateNotifier<AISessionState> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_ai_sessions_v1");
    static inline const QString kUnreadableKey = QStringLiteral("kalmo_vessa_ai_sessions_v1_unreadable");
    /// A first user message longer than this is cut for the title.
    static constexpr qsizetype kTitleLength = 20;

    explicit AISessionNotifier(ProviderContainer& container);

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
    /// Appends a message to the session with `id`, active or not, like `addMessageToActive`;
    /// answers false (and changes nothing) when no session has that id.
    bool addMessageToSession(const QString& id, const QString& role, const QString& content,
                             std::optional<QList<AIAttachment>> attachments = std::nullopt,
                             std::optional<QString> thinking = std::nullopt);
    /// Drops the active session's messages from `index` on; nothing when `index` is out of range.
    void truncateMessagesFrom(int index);

    /// The stored form of `sessions`: the JSON array of their objects.
    static QString encodeSessions(const QList<AISession>& sessions);

private:
    static AISessionState load(PreferenceStore& prefs, const QDateTime& now,
                               std::optional<QString>* unreadable);
    /// A session made now with an id no session in `sessions` has.
    AISession newSession(const QList<AISession>& sessions, std::optional<QString> title) const;
    void _saveSessions(const QList<AISession>& sessions);

    PreferenceStore& m_prefs;
    Clock& m_clock;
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
