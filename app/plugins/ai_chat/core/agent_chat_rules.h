#pragma once

#include "providers/agent_session_provider.h"

#include <QList>
#include <QString>

namespace kv {

/// The workspace channels a turn's steps lead to, in chip order: 0 (tasks) when a step's tool
/// starts with "todolist", 1 (notes) for "markdown", 2 (dashboard, where the pomodoro lives) for
/// "pomodoro"; failed steps count too, steps that never ran (refused, blocked) do not.
QList<int> agentStepChannels(const QList<AgentActionStep>& steps);

/// The icon of a step's line by its tool's family.
QString agentStepIcon(const QString& toolName);

/// Whether the undo chip of `message` shows: its turn recorded at least one undoable call.
bool agentUndoChipShown(const AgentMessage& message);
/// Whether that chip acts: only while its turn's record is the session's last one (the same
/// record, not an equal one), so an older chip never undoes a newer turn.
bool agentUndoChipActs(const AgentMessage& message, const AgentSessionState& state);

/// What the send steps do with `text` (the chip's text or the field's).
enum class AgentSendOutcome { nothing, refusedBusy, send };
AgentSendOutcome agentSendOutcome(const QString& text, AgentRunState runState);

} // namespace kv
