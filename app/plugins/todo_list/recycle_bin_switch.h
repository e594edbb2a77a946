#pragma once

#include "core/app_strings.h"

#include <QFrame>

class QToolButton;

namespace kv {

/// The recycle bin's two halves: the deleted tasks ("todolist_trash_tab_tasks") and the deleted
/// lists ("todolist_trash_tab_lists"); the chosen half is raised and bold. Left and Right move
/// between them.
class RecycleBinSwitch : public QFrame {
    Q_OBJECT
public:
    explicit RecycleBinSwitch(QWidget* parent = nullptr);
    void setState(int tab, int taskCount, int listCount, const AppStrings& strings);
    int tab() const { return m_tab; }

signals:
    void tabChosen(int tab);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    /// Restyles once on a later turn, when a theme switch has reached every widget of the window.
    void queueRestyle();
    bool m_restyleQueued = false;

    QToolButton* m_tasks;
    QToolButton* m_lists;
    int m_tab = 0;
};

} // namespace kv
