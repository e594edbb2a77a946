/*
 * Pure decisions for the chat view, worked out from a turn's steps, a message, the typed text and
 * the run state: which channel chips and icon to show, and whether undo and send may act.
 */
#include "plugins/ai_chat/core/agent_chat_rules.h"

#include "utils/js_text.h"

namespace kv {

QList<int> agentStepChannels(const QList<AgentActionStep>& steps) {
    bool tasks = false, notes = false, pomodoro = false;
    for (const AgentActionStep& step : steps) {
        // A call stopped before it ran (refused by the person, say) changed nothing to open.
        if (!step.ran) continue;
        tasks = tasks || step.toolName.startsWith(QLatin1String("todolist"));
        notes = notes || step.toolName.startsWith(QLatin1String("markdown"));
        pomodoro = pomodoro || step.toolName.startsWith(QLatin1String("pomodoro"));
    }
    QList<int> out;
    if (tasks) out << 0;
    if (notes) out << 1;
    if (pomodoro) out << 2;
    return out;
}

QString agentStepIcon(const QString& toolName) {
    if (toolName.startsWith(QLatin1String("todolist"))) return QStringLiteral("checklist");
    if (toolName.startsWith(QLatin1String("pomodoro"))) return QStringLiteral("timer");
    if (toolName.startsWith(QLatin1String("markdown"))) return QStringLiteral("description");
    return QStringLiteral("build");
}

bool agentUndoChipShown(const AgentMessage& message) {
    return message.undoRecord && !message.undoRecord->isEmpty();
}

bool agentUndoChipActs(const AgentMessage& message, const AgentSessionState& state) {
    return agentUndoChipShown(message) && message.undoRecord == state.lastUndoRecord;
}

AgentSendOutcome agentSendOutcome(const QString& text, AgentRunState runState) {
    // Blank text is tested first, so sending only spaces during a run gives nothing and not
    // refusedBusy.
    if (js::trim(text).isEmpty()) return AgentSendOutcome::nothing;
    return isBusy(runState) ? AgentSendOutcome::refusedBusy : AgentSendOutcome::send;
}

} // namespace kv
