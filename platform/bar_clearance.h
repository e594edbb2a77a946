#pragma once

class QWidget;

namespace kv {

/// Snack bars keep clear of `widget` while it is shown (a page's main buttons, a dialog's text):
/// a bar floats above it, or, inside a dialog with no room beside it, on the window under the
/// dialog (see `ScaffoldMessenger`).
void keepClearOfBars(QWidget* widget);

} // namespace kv
