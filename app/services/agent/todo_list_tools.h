#pragma once

#include "services/agent/agent_tool.h"

namespace kv {

/// "todolist_query_lists": the default list and every active list with their task counts.
class TodoListQueryTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_query_lists"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::readOnly; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
};

/// "todolist_create_list": a new custom list unless one of that name (or the default list) exists.
class TodoListCreateTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_create_list"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// "todolist_rename_list": renames a custom list or the default list.
class TodoListRenameTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_rename_list"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// "todolist_delete_list": flags a custom list and its open tasks as deleted.
class TodoListDeleteTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("todolist_delete_list"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::destructiveWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

/// "dashboard_query_stats": task figures, the note count and the list count.
class DashboardQueryStatsTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("dashboard_query_stats"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::readOnly; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
};

} // namespace kv
