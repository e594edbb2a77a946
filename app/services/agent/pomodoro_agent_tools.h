#pragma once

#include "services/agent/agent_tool.h"

#include <QList>

namespace kv {

/// The pomodoro tools in the order the registry offers them, each with its own reader.
QList<AgentToolPtr> buildPomodoroAgentTools(ProviderContainer& container);

/// "pomodoro_get_status": whether the focus timer runs and how much time is left.
class PomodoroStatusTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("pomodoro_get_status"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::readOnly; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
};

/// "pomodoro_control": starts a session of a given length, pauses or resumes, or resets.
class PomodoroControlTool : public ReaderAgentTool {
public:
    /// The pause between setting a new length and starting it, so the stopped state settles.
    static constexpr int kStartSettleMs = 50;

    using ReaderAgentTool::ReaderAgentTool;
    QString name() const override { return QStringLiteral("pomodoro_control"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;
};

} // namespace kv
