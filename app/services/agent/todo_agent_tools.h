#pragma once

#include "models/priority.h"
#include "services/agent/agent_tool.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kv {

struct Todo;

/// The display name of the default list; "岚栖·待做" when it cannot be read.
QString resolveDefaultListName(const AgentRefReader& reader);

/// Awaits the loads of the task store and, with `withLists`, the list store; a store that cannot be
/// read fails the tool with a `ToolFailure` ("无法读取待办事项：…").
QCoro::Task<> loadTodoStores(AgentRefReader reader, bool withLists = true);
/// Whether a list id or name given by the model designates the default list: a blank text, the
/// current default name (as is or normalised), or one of the fixed aliases.
bool isDefaultListReference(const std::optional<QString>& text, const AgentRefReader& reader);
/// The comparison form of a list name: trimmed, lower-cased, without blanks, middle dots, bullets,
/// full stops, hyphens and underscores.
QString _normalizeListName(const QString& text);
/// The name of the list `task` belongs to: the list with its id (deleted and archived ones
/// included), else the default list's name.
QString resolveTaskListName(const Todo& task, const AgentRefReader& reader);
/// The JSON view of one task handed to the model.
Json _toModelView(const Todo& task, const AgentRefReader& reader);
/// "YYYY-MM-DDTHH:MM:SS" in the time zone the value carries, without fraction or zone.
QString _formatDateTimeForModel(const QDateTime& dateTime);
/// "H"/"HIGH" → high, "M"/"MEDIUM" → medium (any case), anything else or none → low.
Priority _strToPriority(const std::optional<QString>& text);

/// The task domain's tools in the order the registry offers them, each with its own reader.
QList<AgentToolPtr> buildTodoAgentTools(ProviderContainer& container);

/// "todolist_query_items": the tasks matching a status, list, tag and keyword filter.
class TodoQueryTool : public ReaderAgentTool {
public:
    using ReaderAgentTool::ReaderAgentTool;

    QString name() const override { return QStringLiteral("todolist_query_items"); }
    QString description() const override;
    Json parametersSchema() const override;
    ToolPermissionLevel permissionLevel() const override { return ToolPermissionLevel::readOnly; }
    QCoro::Task<ToolExecutionResult> execute(Json arguments) override;
};

} // namespace kv
