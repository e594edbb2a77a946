#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace kv {

class ProviderContainer;

/// The task list's settings content: task density, keeping completed tasks, the sort order and
/// where new tasks go. Every change is written at once through the general settings holder; the
/// panel keeps no state and follows the stored values and the language while it is shown.
class TodoListSettingsWidget : public QWidget {
    Q_OBJECT
public:
    explicit TodoListSettingsWidget(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();

    ProviderContainer& m_container;
    QLabel* m_densityHeading = nullptr;
    QLabel* m_densityHint = nullptr;
    QButtonGroup* m_density = nullptr;
    QToolButton* m_densityButtons[3] = {};
    QLabel* m_keepHeading = nullptr;
    QLabel* m_keepHint = nullptr;
    QCheckBox* m_keep = nullptr;
    QLabel* m_sortHeading = nullptr;
    QLabel* m_sortHint = nullptr;
    QComboBox* m_sort = nullptr;
    QLabel* m_positionHeading = nullptr;
    QLabel* m_positionHint = nullptr;
    QComboBox* m_position = nullptr;
};

} // namespace kv
