#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kv {

/// Whether `w` is drawn on a dark window colour.
inline bool windowIsDark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

/// `c` at opacity `a` (0–1).
inline QColor withOpacity(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace kv
