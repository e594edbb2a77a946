#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace kv {

/// The one icon lookup: Material icon names ("explore", "check_circle_outline", with an optional
/// "_rounded" or "_outlined" style suffix) drawn from the installed "Material Icons" font.
class MaterialIcon {
public:
    /// The glyph for `name`, or an empty text when the name is unknown.
    static QString glyph(const QString& name);
    /// The icon font at `pixelSize`.
    static QFont font(int pixelSize);
    /// The icon drawn in `color`, `size` logical pixels square (sharp on high-density screens).
    static QIcon icon(const QString& name, const QColor& color, int size = 24);
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 2.0);

    /// Icons are kept as drawn, in memory and in the cache folder for the next start (written a
    /// few seconds after the first icon of a start); this writes them now.
    static void saveDrawnIcons();
    /// Drops the icons kept in memory: the next icon reads the cache folder again, as at a start.
    static void forgetDrawnIcons();
};

} // namespace kv
