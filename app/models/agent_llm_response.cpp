/*
 * Reads a chat-completions reply, with any tool calls in it, into plain structs. The path runs
 * from "choices" to the first choice's "message"; the texts are read from there, and each element
 * of "tool_calls" goes through AgentToolCall::fromJson. An exception from one call leaves both
 * functions, so a reply is read with all its calls or not at all.
 */
#include "agent_llm_response.h"

#include "models/json_parse.h"
#include "platform/json_depth.h"

#include <string>

namespace kv {

namespace {
constexpr const char* kToolCall = "AgentToolCall";
constexpr const char* kResponse = "AgentLlmResponse";
} // namespace

AgentToolCall AgentToolCall::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonFormatError("AgentToolCall: expected an object");
    // The failure below reports a null value because `function` may be the end iterator, which
    // must not be dereferenced.
    const auto function = json.find("function");
    if (function == json.end() || !function->is_object())
        json::fail(kToolCall, "function", "an object", nullptr);
    AgentToolCall call;
    call.id = json::optionalString(json, kToolCall, "id").value_or(QString());
    call.name = json::optionalString(*function, kToolCall, "name").value_or(QString());
    const QString arguments =
        json::optionalString(*function, kToolCall, "arguments").value_or(QStringLiteral("{}"));
    const std::string text = arguments.toStdString();
    // Arguments nested beyond any tool's schema are not read as "no arguments": the reply fails and
    // says why, so no tool runs on a call it could not see.
    if (jsonTooDeepAt(text))
        throw JsonFormatError("AgentToolCall: the arguments of " + call.name.toStdString() +
                              " are nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
    // Text that does not parse, or parses to something like [1], leaves the default empty object
    // in place, and the call is still returned with its name.
    const Json decoded = json::tryParse(text);
    if (!decoded.is_discarded() && decoded.is_object()) call.arguments = decoded;
    return call;
}

AgentLlmResponse AgentLlmResponse::fromOpenAIJson(Json json) {
    AgentLlmResponse reply;
    if (!json.is_object()) throw JsonFormatError("AgentLlmResponse: expected an object");
    Json* choices = json::find(json, "choices");
    if (!choices) return reply;
    if (!choices->is_array()) json::fail(kResponse, "choices", "a list", choices);
    // Both early returns leave the default message, an assistant turn with empty content.
    if (choices->empty()) return reply;
    Json& first = choices->front();
    // `json` is this function's own: the message is moved out of it at the end.
    Json* message = first.is_object() ? json::find(first, "message") : nullptr;
    if (!message || !message->is_object()) json::fail(kResponse, "message", "an object", message);
    reply.content = json::optionalString(*message, kResponse, "content");
    reply.reasoningContent = json::optionalString(*message, kResponse, "reasoning_content");
    if (const Json* calls = json::find(*message, "tool_calls")) {
        if (!calls->is_array()) json::fail(kResponse, "tool_calls", "a list", calls);
        for (const Json& call : *calls)
            reply.toolCalls.push_back(AgentToolCall::fromJson(call));
    }
    reply.hasToolCalls = !reply.toolCalls.isEmpty();
    // This has to follow the reads above: `message` points into `json`, and the move takes away
    // the very object they read.
    reply.message = std::move(*message);
    return reply;
}

} // namespace kv
