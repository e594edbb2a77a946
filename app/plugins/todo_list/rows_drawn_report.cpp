#include "rows_drawn_report.h"

#include "plugins/todo_list/task_list_model.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace kv {

namespace {
bool g_reported = false;

class RowsDrawnFilter : public QObject {
public:
    RowsDrawnFilter(QWidget* viewport, const TaskListModel* model) : QObject(viewport), m_model(model) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || g_reported || m_model->isLoading()) return false;
        const bool showsStored = !m_model->tasks().isEmpty() || m_model->emptyRow() >= 0;
        if (!showsStored) return false;
        g_reported = true;
        // After this paint has been drawn.
        QTimer::singleShot(0, [] {
            std::fputs("kalmo_vessa: task rows drawn\n", stderr);
            std::fflush(stderr);
        });
        deleteLater();
        return false;
    }

private:
    QPointer<const TaskListModel> m_model;
};
} // namespace

void reportFirstRowsDrawn(QWidget* viewport, const TaskListModel* model) {
    if (g_reported || !qEnvironmentVariableIsSet("KALMO_VESSA_REPORT_ROWS_DRAWN")) return;
    viewport->installEventFilter(new RowsDrawnFilter(viewport, model));
}

} // namespace kv
