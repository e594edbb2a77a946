#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// How the AI answers: plain chat (the default) or the agent that calls tools.
enum class AIMode { chat, agent };

/// The mode a slash command at the start of `text` asks for, with the command removed from `text`:
/// "/ask " and "/chat " ask for chat, "/act ", "/agent " and "/do " for the agent (case-sensitive,
/// the blank is required: a bare "/ask" is ordinary text). None, and `text` unchanged, otherwise.
std::optional<AIMode> takeModePrefix(QString& text);

/// Holds the AI mode, stored as "chat" or "agent".
class AIModeNotifier : public StateNotifier<AIMode> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_ai_active_mode");

    explicit AIModeNotifier(PreferenceStore& prefs);

    /// Exactly "agent" reads as agent; anything else, nothing included, as chat.
    static AIMode fromStored(const std::optional<QString>& text);

    /// Publishes `mode`, then stores it; completes when written.
    QCoro::Task<> setMode(AIMode mode);
    /// Switches between chat and agent.
    QCoro::Task<> toggleMode();

private:
    PreferenceStore& m_prefs;
};

inline const Provider<AIModeNotifier> aiModeProvider{
    "aiModeProvider",
    [](Ref& ref) { return std::make_unique<AIModeNotifier>(ref.read(sharedPreferencesProvider)); }};

/// The two AI permission switches of the settings page. They are stored and shown only.
struct AIPermissions {
    bool allowTodoManagement = false;
    bool allowMarkdownCreation = false;

    AIPermissions copyWith(std::optional<bool> todoManagement = std::nullopt,
                           std::optional<bool> markdownCreation = std::nullopt) const {
        return AIPermissions{todoManagement.value_or(allowTodoManagement),
                             markdownCreation.value_or(allowMarkdownCreation)};
    }
    friend bool operator==(const AIPermissions&, const AIPermissions&) = default;
};

class AIPermissionsNotifier : public StateNotifier<AIPermissions> {
    Q_OBJECT
public:
    static inline const QString kTodoKey = QStringLiteral("kalmo_vessa_ai_perm_todo");
    static inline const QString kMarkdownKey = QStringLiteral("kalmo_vessa_ai_perm_markdown");

    explicit AIPermissionsNotifier(PreferenceStore& prefs);

    /// Publishes the switch, then stores it; completes when written.
    QCoro::Task<> setTodoManagementPermission(bool value);
    QCoro::Task<> setMarkdownCreationPermission(bool value);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<AIPermissionsNotifier> aiPermissionsProvider{
    "aiPermissionsProvider",
    [](Ref& ref) { return std::make_unique<AIPermissionsNotifier>(ref.read(sharedPreferencesProvider)); }};

} // namespace kv
