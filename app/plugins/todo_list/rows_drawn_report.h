#pragma once

class QWidget;

namespace kv {

class TaskListModel;

/// When the environment variable KALMO_VESSA_REPORT_ROWS_DRAWN is set, writes the line
/// "kalmo_vessa: task rows drawn" to the standard error once, right after the first frame of
/// `viewport` that shows the stored tasks (their rows, or the empty card for a workspace without
/// tasks). The start-up benchmark starts the program and waits for this line.
void reportFirstRowsDrawn(QWidget* viewport, const TaskListModel* model);

} // namespace kv
