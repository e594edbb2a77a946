#pragma once

#include "core/app_strings.h"
#include "models/priority.h"

#include <QFrame>
#include <functional>

namespace kv {

/// The colour a priority is shown in: red for high, green for medium, grey for low.
QColor priorityColor(Priority priority);

/// The priority pop-up of a task row: three entries ("重要 (红色)" / "High (Red)" in red, then
/// medium in green, low in grey), each a flag and its text in the entry's colour, the task's
/// current priority bold with a check mark, on a card with rounded corners in the theme's
/// surface colour. Up/Down move between the entries (the current one holds the focus first),
/// Enter, Space or a click chooses, Escape or a click outside closes without a choice.
class PriorityMenu : public QFrame {
    Q_OBJECT
public:
    PriorityMenu(const AppStrings& strings, Priority current, QWidget* parent);

    /// Shows the menu at `globalPos`, inside the window of `parent`.
    void popupAt(const QPoint& globalPos);

    static constexpr int kEntryHeight = 48;
    static constexpr int kRadius = 12;

signals:
    void chosen(Priority priority);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace kv
