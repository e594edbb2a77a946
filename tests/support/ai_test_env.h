#pragma once

// Shared pieces of the AI client tests: a configuration for the local server and waits that
// answer a call's failure text.

#include "models/ai_config.h"
#include "platform/async.h"
#include "services/ai_service.h"
#include "support/local_http_server.h"

namespace kv::test {

/// A configuration on `server` with the own key `key` (none when empty) and the model "m".
inline AIConfig localConfig(const LocalHttpServer& server, const QString& key = {}) {
    return AIConfig{}.copyWith(
        {.apiKey = key, .baseUrl = server.baseUrl(), .modelName = "m", .useOfficialKey = false});
}

/// The text of the AIRequestError `task` ends with, or "" when it succeeds.
template <class T> QString failureOf(QCoro::Task<T> task) {
    try {
        kv::waitForTask(std::move(task));
    } catch (const AIRequestError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

inline Json userMessage(const char* text) {
    return Json::array({Json{{"role", "user"}, {"content", text}}});
}

/// Short time-outs for tests of a silent server.
inline AIService::Timeouts shortTimeouts(int ms = 150) {
    return AIService::Timeouts{ms, ms, ms, ms, ms, ms, ms};
}

} // namespace kv::test
