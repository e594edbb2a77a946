#pragma once

#include <QFont>
#include <optional>

class QWidget;

namespace kv {

/// Gives `widget` a font of `logicalPx` logical pixels (and `weight`) at the text scale of its
/// window, and marks it so it follows: the font is applied again when the widget lands in a window
/// of another scale (a widget built before it is parented) and when its root window's scale
/// changes. Use it instead of `QFont::setPixelSize` for every widget text with its own size.
void setScaledFont(QWidget* widget, double logicalPx, std::optional<QFont::Weight> weight = std::nullopt);

/// Re-applies the fonts set with `setScaledFont`, and lets every widget that takes its scale from
/// `window` (its own widgets and the dialogs and popups it opened) ask for its size again and
/// repaint; the root window calls it after `TextScale::setOf`.
void reapplyScaledFonts(QWidget* window);

} // namespace kv
