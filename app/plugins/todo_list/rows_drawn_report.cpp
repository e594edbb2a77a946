/*
 * Hands the frame reporter a test for "the stored tasks, or the empty card, are in the model" and
 * the line to write, guarding with a process-wide flag.
 */
#include "rows_drawn_report.h"

#include "plugins/todo_list/task_list_model.h"
#include "widgets/first_frame_report.h"

#include <QPointer>

namespace kv {

void reportFirstRowsDrawn(QWidget* viewport, const TaskListModel* model) {
    // Once per process, whichever task list draws its stored tasks first.
    static bool reported = false;
    if (reported || !frameReportRequested("KALMO_VESSA_REPORT_ROWS_DRAWN")) return;
    reportFirstFrame(
        viewport,
        [model = QPointer<const TaskListModel>(model)] {
            // The flag is tested again here because several lists may have asked before the first
            // of them reported.
            return !reported && model && !model->isLoading() &&
                   (!model->tasks().isEmpty() || model->emptyRow() >= 0);
        },
        [] {
            reported = true;
            return QByteArrayLiteral("kalmo_vessa: task rows drawn");
        });
}

} // namespace kv
