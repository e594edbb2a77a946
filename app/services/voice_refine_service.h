#pragma once

#include "platform/provider_container.h"
#include "services/ai_service.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kv {

/// Turns a dictated transcript into clean written text with one request to the chat model.
class VoiceRefineService {
public:
    explicit VoiceRefineService(AIService& ai) : m_ai(ai) {}

    /// The system prompt of the request.
    static QString refinePrompt();

    /// The cleaned text; "" when the model found no speech in it (or the input is blank); the
    /// trimmed input when the request fails or answers nothing. Never throws.
    QCoro::Task<QString> refineText(QString text, AIConfig config);

private:
    AIService& m_ai;
};

inline const Provider<VoiceRefineService> voiceRefineServiceProvider{
    "voiceRefineServiceProvider",
    [](Ref& ref) { return std::make_unique<VoiceRefineService>(ref.read(aiServiceProvider)); }};

} // namespace kv
