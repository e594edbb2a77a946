#pragma once

// How a menu entry is drawn: the colours of its icon and label as they reach the screen.

#include <QAction>
#include <QImage>
#include <QMenu>

namespace kv::test {

/// What the pixels of one drawn menu entry say about its colour.
struct MenuEntryInk {
    int inked = 0; ///< pixels that stand clearly apart from the entry's background
    int red = 0;   ///< of those, the red ones
    /// The whole entry, icon and label, is red (a few pixels of anti-aliasing aside).
    bool allRed() const { return inked > 20 && red * 10 >= inked * 9; }
    bool noneRed() const { return inked > 20 && red == 0; }
};

/// Draws `menu` as shown (with `action` hovered when `hovered`) and reads the entry of `action`.
inline MenuEntryInk menuEntryInk(QMenu* menu, QAction* action, bool hovered = false) {
    menu->ensurePolished();
    menu->adjustSize();
    menu->setActiveAction(hovered ? action : nullptr);
    const QImage image = menu->grab().toImage();
    const QRect entry = menu->actionGeometry(action).intersected(image.rect());
    // The background: the entry's far right, where neither icon nor text reaches.
    const QColor bg = image.pixelColor(entry.right() - 2, entry.center().y());
    MenuEntryInk ink;
    for (int y = entry.top(); y <= entry.bottom(); ++y) {
        for (int x = entry.left(); x <= entry.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance =
                std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue());
            if (distance < 120) continue;
            ++ink.inked;
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++ink.red;
        }
    }
    return ink;
}

} // namespace kv::test
