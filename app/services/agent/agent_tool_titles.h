#pragma once

#include <QString>
#include <QStringList>

namespace kv {

class AdvancedAgentTool;
class AppStrings;
struct AgentUndoOutcome;

/// The tool as the person reads it in step lines, status lines and approval cards: its description
/// in a Chinese interface; in an English one, the English title of a built-in tool (a tool the
/// program does not know keeps its own description). What the model is sent stays the description.
QString agentToolTitle(const AdvancedAgentTool& tool, bool isZh);
/// The same for a tool known only by name and Chinese description.
QString agentToolTitle(const QString& name, const QString& description, bool isZh);

/// An undo of the agent that could not find the note `title`: deleted, or renamed or moved
/// outside the program.
QString agentNoteGoneNotUndone(const QString& title, bool isZh);
/// An undo that found nothing left to take back.
QString agentNothingUndone(bool isZh);
/// What an undo of the agent tells of its outcome, one text per message: how many changes were
/// undone with what the tools tell of how (a text kept beside a note), then which could not be
/// and why, or that nothing was left to undo.
QStringList agentUndoOutcomeTexts(const AppStrings& strings, const AgentUndoOutcome& outcome);

} // namespace kv
