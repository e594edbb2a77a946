#pragma once

#include <QScrollArea>

namespace kv {

/// Wraps a screen that does not scroll by itself: a short screen is stretched to fill the whole
/// area (its own layout can centre or spread its content), a tall one scrolls vertically with a
/// scroll bar. The child always gets the viewport's width. The scroll position is kept when the
/// child is replaced.
class AutoScrollContainer : public QScrollArea {
    Q_OBJECT
public:
    explicit AutoScrollContainer(QWidget* child = nullptr, QWidget* parent = nullptr);

    /// Replaces the child (the old one is deleted) and keeps the scroll position.
    void setChild(QWidget* child);
    QWidget* child() const { return widget(); }
};

} // namespace kv
