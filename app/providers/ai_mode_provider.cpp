/*
 * Keeps the AI mode and the two permission switches in the preferences, and recognises the slash
 * commands that choose a mode for one text. The notifiers read their stored values when
 * constructed; each change is published first and written afterwards, so listeners do not wait for
 * the disk.
 */
#include "providers/ai_mode_provider.h"

#include "platform/preference_store.h"
#include "utils/js_regex.h"

namespace kv {

std::optional<AIMode> takeModePrefix(QString& text) {
    static const js::Regex chat = js::regex(QStringLiteral("^/(ask|chat)\\s+"));
    static const js::Regex agent = js::regex(QStringLiteral("^/(act|agent|do)\\s+"));
    if (text.startsWith(QStringLiteral("/ask ")) || text.startsWith(QStringLiteral("/chat "))) {
        // The blank checked above makes a match certain; the pattern then takes the whole run of
        // whitespace. "/ask   hi" matches 7 characters and leaves "hi".
        text = text.mid(chat.match(text).capturedEnd());
        return AIMode::chat;
    }
    if (text.startsWith(QStringLiteral("/act ")) || text.startsWith(QStringLiteral("/agent ")) ||
        text.startsWith(QStringLiteral("/do "))) {
        text = text.mid(agent.match(text).capturedEnd());
        return AIMode::agent;
    }
    return std::nullopt;
}

AIMode AIModeNotifier::fromStored(const std::optional<QString>& text) {
    // The test for a missing value comes first, so an empty optional is never dereferenced.
    return text && *text == u"agent" ? AIMode::agent : AIMode::chat;
}

AIModeNotifier::AIModeNotifier(PreferenceStore& prefs)
    : StateNotifier(fromStored(prefs.getString(kPrefKey))), m_prefs(prefs) {}

QCoro::Task<> AIModeNotifier::setMode(AIMode mode) {
    setState(mode);
    const QString text = mode == AIMode::agent ? QStringLiteral("agent") : QStringLiteral("chat");
    auto write = m_prefs.setString(kPrefKey, text);
    co_await write;
}

QCoro::Task<> AIModeNotifier::toggleMode() {
    auto change = setMode(state() == AIMode::chat ? AIMode::agent : AIMode::chat);
    co_await change;
}

AIPermissionsNotifier::AIPermissionsNotifier(PreferenceStore& prefs)
    : StateNotifier(AIPermissions{prefs.getBool(kTodoKey).value_or(false),
                                  prefs.getBool(kMarkdownKey).value_or(false)}),
      m_prefs(prefs) {}

QCoro::Task<> AIPermissionsNotifier::setTodoManagementPermission(bool value) {
    setState(state().copyWith(value));
    auto write = m_prefs.setBool(kTodoKey, value);
    co_await write;
}

QCoro::Task<> AIPermissionsNotifier::setMarkdownCreationPermission(bool value) {
    setState(state().copyWith(std::nullopt, value));
    auto write = m_prefs.setBool(kMarkdownKey, value);
    co_await write;
}

} // namespace kv
