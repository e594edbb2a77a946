#pragma once

#include "services/agent/agent_tool.h"
#include "utils/notes_path.h"

#include <QList>
#include <optional>

namespace kv {

/// The notes tools in the order the registry offers them, each with its own reader.
QList<AgentToolPtr> buildMarkdownAgentTools(ProviderContainer& container);

#define KV_NOTES_TOOL(Class, toolName, level, ...)                                                           \
    class Class : public ReaderAgentTool {                                                                   \
    public:                                                                                                  \
        using ReaderAgentTool::ReaderAgentTool;                                                              \
        QString name() const override { return QStringLiteral(toolName); }                                   \
        QString description() const override;                                                                \
        Json parametersSchema() const override;                                                              \
        ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::level; }          \
        QCoro::Task<ToolExecutionResult> execute(Json arguments) override;                                   \
        QCoro::Task<bool> rollback(QString undoToken) override;                                              \
        ToolPermissionLevel permissionLevelFor(const Json& arguments) const override;                        \
        __VA_ARGS__                                                                                          \
    }

/// "markdown_list_notes": notes (newest first, filtered by a keyword) and every folder.
KV_NOTES_TOOL(MarkdownListNotesTool, "markdown_list_notes", readOnly);
/// "markdown_read_note": the text of one or several notes, cut to a length.
KV_NOTES_TOOL(MarkdownReadNoteTool, "markdown_read_note", readOnly);
/// "markdown_write_document": creates, appends to or overwrites a note; overwriting asks first.
/// An append or overwrite names one note: its path in the notes folder, or a name only one note has.
KV_NOTES_TOOL(MarkdownWriteDocumentTool, "markdown_write_document", idempotentWrite,
              QCoro::Task<RollbackReport> rollbackReporting(QString undoToken) override;
              QCoro::Task<ToolExecutionResult> settleCall(Json & arguments) override;);
/// "markdown_move_note": moves a note into another folder of the notes folder.
KV_NOTES_TOOL(MarkdownMoveNoteTool, "markdown_move_note", idempotentWrite);
/// "markdown_delete_note": moves a note to the recycle bin.
/// The note is named as by the writer.
KV_NOTES_TOOL(MarkdownDeleteNoteTool, "markdown_delete_note", destructiveWrite,
              QCoro::Task<ToolExecutionResult> settleCall(Json& arguments) override;);
/// "markdown_create_folder": creates a folder; undoable only when the call created it.
KV_NOTES_TOOL(MarkdownCreateFolderTool, "markdown_create_folder", idempotentWrite);
/// "markdown_delete_folder": removes a folder with everything in it; asks first.
KV_NOTES_TOOL(MarkdownDeleteFolderTool, "markdown_delete_folder", destructiveWrite);

#undef KV_NOTES_TOOL

} // namespace kv
