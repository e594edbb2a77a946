#pragma once

#include "services/agent/agent_tool.h"

namespace kv {

/// "todolist_create_item": adds one task, creating a named list that does not exist yet.
class TodoCreateTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_create_item"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// "todolist_update_item": changes the fields given for one task found by id or title.
class TodoUpdateTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_update_item"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// "todolist_batch_update": the same change for several tasks in one store write; not undoable.
class TodoBatchUpdateTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_batch_update"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::destructiveWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
};

/// "todolist_delete_item": moves one task to the recycle bin.
class TodoDeleteTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_delete_item"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// Percent-encoding of a URI component: letters, digits and - _ . ! ~ * ' ( ) stay, every other
/// UTF-8 byte becomes %XX (so the result never holds a colon).
QString encodeUriComponent(const QString& text);
QString decodeUriComponent(const QString& text);

} // namespace kv
