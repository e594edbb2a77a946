/*
 * Sets up a whole voice sheet test in one object and builds the JSON its local servers answer
 * with. The constructor first overrides the providers so that services are made on the fakes, then
 * sets language and clock, starts both servers, and last stores the configuration and engine
 * preference, which carry the servers' addresses. Tests then steer the fakes, servers and tools
 * through the public members and read results back through the small helpers at the end.
 */
#pragma once

// Shared pieces of the voice sheet tests: a Chinese interface at 09:05 on a fast time scale, notes
// and tasks in a sandbox, the recorder and recogniser fakes on a test messenger, the local
// transcription and model server, the local recognition server and fake agent tools.

#include "core/slot_manager.h"
#include "models/todo.h"
#include "platform/clock.h"
#include "platform/method_channel.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_provider.h"
#include "providers/voice_preference_provider.h"
#include "services/agent/tool_registry.h"
#include "services/audio_recorder_service.h"
#include "services/offline_asr_manager.h"
#include "services/speech_recognition_service.h"
#include "support/agent_fakes.h"
#include "support/fake_audio_recorder.h"
#include "support/local_http_server.h"
#include "support/notes_store_env.h"
#include "support/recognition_test_server.h"
#include "support/scripted_speech_recognizer.h"

#include <QTemporaryDir>

namespace kv::test {

using Response = LocalHttpServer::Response;

/// A model answer with `content`.
inline Response textAnswer(const QString& content, int delayMs = 0) {
    Json message{{"role", "assistant"}, {"content", content.toStdString()}};
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump()), .delayMs = delayMs};
}

/// A model answer calling `tools` (empty arguments) in one reply.
inline Response toolCallAnswer(const QStringList& tools, int delayMs = 0) {
    Json calls = Json::array();
    // Ids restart with each reply: two tools get "c1" and "c2", unique within this answer but not
    // across answers.
    int n = 0;
    for (const QString& tool : tools)
        calls.push_back(Json{{"id", QStringLiteral("c%1").arg(++n).toStdString()},
                             {"type", "function"},
                             {"function", {{"name", tool.toStdString()}, {"arguments", "{}"}}}});
    Json message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}};
    Json body{{"choices", Json::array({Json{{"message", message}}})}};
    return Response{.body = QByteArray::fromStdString(body.dump()), .delayMs = delayMs};
}

/// A recognition server message.
inline QString frame(const char* type, const QString& text, int segmentId = 0) {
    Json j{{"type", type}, {"text", text.toStdString()}};
    // Zero means no segment: the key is then left out altogether instead of being sent as 0.
    if (segmentId) j["segment_id"] = segmentId;
    return QString::fromStdString(j.dump());
}

// `none` and `system` lead to the same setup; `streaming` and `recording` share the cloud
// preference and differ only in which recognition address is configured.
enum class Engine { none, streaming, recording, system, offline };

/// The container and servers of one voice sheet test. `engine` picks the configuration and the
/// engine preference; `withKey` gives the chat model a key (the agent then runs).
struct VoiceSheetEnv {
    // Members are built in this order and destroyed in reverse: the folder outlives everything
    // that uses it, and the messenger exists before the two fakes that are given it.
    QTemporaryDir tmp;
    ChannelMessenger messenger;
    FakeAudioRecorder recorder{messenger};
    ScriptedSpeechRecognizer recognizer{messenger};
    LocalHttpServer http;
    RecognitionTestServer asr;
    QList<std::shared_ptr<FakeTool>> tools;
    // Last, so that it goes first: its services unsubscribe from the fakes above.
    NotesStoreEnv notes;

    explicit VoiceSheetEnv(Engine engine = Engine::none, bool withKey = false) {
        // Runs after the members are built, so only temporary paths asked for later fall inside
        // `tmp`.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        ProviderContainer& c = notes.c();
        // This factory and those below capture `this` and hand out pointers to members, so the
        // object must stay where it was built.
        c.overrideWith(audioRecorderServiceProvider, [this](Ref& ref) {
            return std::make_unique<AudioRecorderService>(&messenger, &ref.read(clockProvider));
        });
        c.overrideWith(speechRecognitionServiceProvider,
                       [this](Ref&) { return std::make_unique<SpeechRecognitionService>(&messenger); });
        c.overrideWith(offlineAsrManagerProvider,
                       [this](Ref&) { return std::make_unique<OfflineAsrManager>(tmp.path()); });
        c.overrideWith(toolRegistryProvider, [this](Ref& ref) {
            // `tools` is read when the registry is computed, not when the override is made, so
            // tools added with addTool before that are included.
            return std::make_unique<Computed<ToolRegistry>>(ref.container(), [this](Watch&) {
                ToolRegistry r;
                for (const auto& t : tools)
                    r.registerTool(t);
                return r;
            });
        });
        c.read(localeProvider).setLocale("zh");
        // The recorder service is given this same clock by the override above, so it sees the
        // fixed time too.
        c.read(clockProvider).setFixed(QDateTime(QDate(2026, 12, 15), QTime(9, 5)));
        notes.ready(0.05);
        // Both servers start before the configuration is put together, since their addresses go
        // into it. A failure ends the whole test process.
        if (!http.start() || !asr.start()) qFatal("no local server");
        waitForTask(c.read(todoProvider).ensureLoaded());
        // The chat address is the local HTTP server for every engine; `withKey` only decides
        // between the key "k" and an empty one.
        AIConfigChanges changes{.apiKey = withKey ? QStringLiteral("k") : QString(),
                                .baseUrl = http.baseUrl(),
                                .modelName = QStringLiteral("m"),
                                .useOfficialAsr = false,
                                .useOfficialKey = false};
        VoiceEnginePreference pref = VoiceEnginePreference::system;
        switch (engine) {
        case Engine::streaming:
            changes.asrStreamUrl = asr.address();
            pref = VoiceEnginePreference::cloud;
            break;
        case Engine::recording:
            // Recorded audio goes to the same server as the chat model, so a test tells the two
            // kinds of request apart by path.
            changes.asrBaseUrl = http.baseUrl();
            changes.asrApiKey = QStringLiteral("asr-key");
            pref = VoiceEnginePreference::cloud;
            break;
        case Engine::offline:
            pref = VoiceEnginePreference::offline;
            break;
        case Engine::none:
        case Engine::system:
            break;
        }
        // Starts from a default AIConfig, not from the stored one, and waits, so the test begins
        // with both settings applied.
        waitForTask(c.read(aiConfigProvider).updateConfig(AIConfig{}.copyWith(changes)));
        waitForTask(c.read(voiceEnginePreferenceProvider).setPreference(pref));
    }
    // The body runs before any member is destroyed, so the variable is gone before the folder it
    // names.
    ~VoiceSheetEnv() { qunsetenv("TMPDIR"); }
    ProviderContainer& c() { return notes.c(); }
    QStringList todoTitles() {
        QStringList out;
        for (const Todo& t : c().read(todoProvider).state())
            out << t.title;
        return out;
    }
    int activeChannel() { return c().read(slotManagerProvider).state().activeChannelIndex; }
    // The caller shares the tool with the registry, so it can inspect the very object the agent
    // called.
    std::shared_ptr<FakeTool> addTool(const QString& name, ToolPermissionLevel level) {
        auto t = std::make_shared<FakeTool>(name, level);
        tools << t;
        return t;
    }
    // Counts only chat completions; transcription requests to the same server go to other paths
    // and are left out.
    int modelRequests() const { return int(http.requestsTo("POST", "/v1/chat/completions").size()); }
};

} // namespace kv::test
