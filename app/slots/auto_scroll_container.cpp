#include "auto_scroll_container.h"

#include <QScrollBar>

namespace kv {

AutoScrollContainer::AutoScrollContainer(QWidget* child, QWidget* parent) : QScrollArea(parent) {
    setObjectName("auto_scroll_container");
    setFrameShape(QFrame::NoFrame);
    // The screen's controls take the keyboard and scroll themselves into view; the area itself
    // would be a stop that shows no focus and has no name.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true); // the child gets at least the viewport's size, and the viewport's width
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    if (child) setChild(child);
}

void AutoScrollContainer::setChild(QWidget* child) {
    const int position = verticalScrollBar()->value();
    if (QWidget* old = takeWidget()) old->deleteLater();
    setWidget(child);
    if (child) child->setAutoFillBackground(false);
    verticalScrollBar()->setValue(position);
}

} // namespace kv
