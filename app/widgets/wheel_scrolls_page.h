#pragma once

class QWidget;

namespace kv {

/// The wheel over `control` (a selector on a scrolling page) scrolls the page around it, as it does
/// everywhere else on the page; it turns the control's value only once the keyboard is on the
/// control. The control takes the focus from Tab and clicks, no longer from the wheel.
void wheelScrollsPage(QWidget* control);

} // namespace kv
