#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace kv {

/// Whether `w` is drawn on a dark window colour.
inline bool windowIsDark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

/// `c` as a style-sheet colour, "rgba(r, g, b, a)" with the alpha as a fraction.
inline QString cssRgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

/// `c` at opacity `a` (0–1).
inline QColor withOpacity(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace kv
