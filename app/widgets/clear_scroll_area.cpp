#include "widgets/clear_scroll_area.h"

#include <QScrollArea>

namespace kv {

QScrollArea* makeClearScrollArea(QWidget* content, const char* objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(QString::fromLatin1(objectName));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Its controls are the stops, and scroll themselves into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

} // namespace kv
