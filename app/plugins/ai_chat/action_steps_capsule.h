#pragma once

#include "core/app_strings.h"
#include "services/agent/agent_orchestrator.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QToolButton;
class QWidget;

namespace kv {

/// The views that show what the agent did and ask before it destroys: the steps capsule, the
/// approval card and the undo chip.

/// The collapsible list of a turn's tool steps, with chips that lead to the channel where the
/// changes landed. Starts collapsed each time it is made.
class ActionStepsCapsule : public QWidget {
    Q_OBJECT
public:
    /// `openChannel` moves the workspace to a channel (0 tasks, 1 notes, 2 dashboard).
    ActionStepsCapsule(QList<AgentActionStep> steps, AppStrings strings, std::function<void(int)> openChannel,
                       QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    QToolButton* headerButton() const { return m_header; }

private:
    void setExpanded(bool expanded);
    /// Makes the step lines (once, when first expanded).
    void buildDetails();

    QList<AgentActionStep> m_steps;
    AppStrings m_strings;
    bool m_expanded = false;
    QToolButton* m_header;
    QWidget* m_details;
};

/// What the agent's approval card shows and whom it answers.
struct AgentApprovalCardParams {
    AppStrings strings;
    /// The tool as the person reads it (its title in the interface's language).
    QString tool;
    /// The call's arguments as JSON text.
    QString arguments;
    /// Called with true for "Approve & Execute", false for "Reject".
    std::function<void(bool)> answer;
};

/// Makes `card` the card that asks the person before a destructive agent call: the warning title,
/// the tool, the arguments and the Reject and Approve buttons ("agent_approval_card",
/// "agent_approval_tool", "agent_approval_arguments", "agent_hitl_reject_btn",
/// "agent_hitl_approve_btn"). `card` gets its layout here and must have none yet.
void fillAgentApprovalCard(QWidget* card, const AgentApprovalCardParams& params);

/// The amber chip that undoes an agent turn's changes ("一键撤销本次操作" / "Undo Action"), named `key`.
QToolButton* makeAgentUndoChip(const AppStrings& strings, const QString& key, QWidget* parent);

/// Tells on the snack bar why a second press of an undo chip does nothing: its changes were
/// undone already.
void showAgentAlreadyUndone(const AppStrings& strings);

} // namespace kv
