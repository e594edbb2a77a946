#pragma once

#include <QString>
#include <optional>

namespace kv {

/// What a spoken or typed utterance asks the application to do without the AI model.
enum class VoiceCommandType {
    toggleTheme,
    openCalendar,
    switchToDashboard,
    switchToTodoList,
    switchToNotes,
    createNote,
    createTodo,
};

/// One recognised command. `payload` is the target theme ("dark" / "light", none: flip) of
/// `toggleTheme`, the title (possibly empty) of `createTodo` and `createNote`, and none otherwise.
struct ParsedVoiceCommand {
    VoiceCommandType type = VoiceCommandType::createTodo;
    std::optional<QString> payload;

    bool operator==(const ParsedVoiceCommand&) const = default;
};

/// Turns an utterance into a local command, without the network. Both operations are pure; their
/// patterns are compiled once, on first use, with JavaScript's meaning.
class VoiceCommandParser {
public:
    /// A short, unambiguous interface command (theme, calendar, dashboard, task list, notes), or
    /// none: everything else, creations included, is left to the agent.
    static std::optional<ParsedVoiceCommand> parseFastUiCommand(const QString& text);

    /// The fallback when no agent can run: always a command; text that matches nothing becomes a
    /// new task titled with the whole (trimmed) text.
    static ParsedVoiceCommand parse(const QString& text);
};

} // namespace kv
