#pragma once

#include "models/json_fields.h"

#include <QList>
#include <QString>
#include <optional>

namespace kv {

/// One tool call of a tool-enabled chat reply.
struct AgentToolCall {
    QString id;
    QString name;
    /// The decoded arguments object; empty when the model's arguments text is not a JSON object.
    Json arguments = Json::object();

    /// Reads one element of "tool_calls". Throws JsonFormatError when "function" is missing or not
    /// an object, or when its "arguments" is not a text (null counts as "{}").
    static AgentToolCall fromJson(const Json& json);
};

/// The parsed reply of a tool-enabled chat request.
struct AgentLlmResponse {
    std::optional<QString> content;
    std::optional<QString> reasoningContent;
    bool hasToolCalls = false;
    QList<AgentToolCall> toolCalls;
    /// The reply's assistant message as received ("content" may be null, "tool_calls" kept as is),
    /// for the caller to append to the conversation.
    Json message = Json{{"role", "assistant"}, {"content", ""}};

    /// Reads a chat-completions reply: no choices give the empty reply; a first choice without a
    /// "message" object, or a malformed tool call, throws JsonFormatError. The message is moved out
    /// of `json` (a long answer is not copied).
    static AgentLlmResponse fromOpenAIJson(Json json);
};

} // namespace kv
