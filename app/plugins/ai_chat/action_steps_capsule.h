#pragma once

#include "core/app_strings.h"
#include "services/agent/agent_orchestrator.h"

#include <QList>
#include <QWidget>
#include <functional>

class QToolButton;
class QWidget;

namespace kv {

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

    QList<AgentActionStep> m_steps;
    AppStrings m_strings;
    bool m_expanded = false;
    QToolButton* m_header;
    QWidget* m_details;
};

} // namespace kv
