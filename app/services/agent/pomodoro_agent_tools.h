#pragma once

#include "services/agent/agent_tool.h"

#include <QList>

namespace kv {

/// The pomodoro tools in the order the registry offers them, each with its own reader.
QList<AgentToolPtr> buildPomodoroAgentTools(ProviderContainer& container);

/// "pomodoro_get_status": whether the focus timer runs and how much time is left.
class PomodoroStatusTool : public AdvancedAgentTool {
public:
    explicit PomodoroStatusTool(AgentRefReader reader) : m_reader(reader) {}
    QString name() const override { return QStringLiteral("pomodoro_get_status"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::readOnly; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;

private:
    AgentRefReader m_reader;
};

/// "pomodoro_control": starts a session of a given length, pauses or resumes, or resets.
class PomodoroControlTool : public AdvancedAgentTool {
public:
    /// The pause between setting a new length and starting it, so the stopped state settles.
    static constexpr int kStartSettleMs = 50;

    explicit PomodoroControlTool(AgentRefReader reader) : m_reader(reader) {}
    QString name() const override { return QStringLiteral("pomodoro_control"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::idempotentWrite; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
    QCoro::Task<bool> rollback(QString undoToken) override;

private:
    AgentRefReader m_reader;
};

} // namespace kv
