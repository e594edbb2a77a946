#include "ai_bottom_sheet.h"

#include "platform/bottom_sheet.h"

#include <QWidget>

namespace kv {

void showKalmoAiBottomSheet(QWidget* context) {
    auto panel = new QWidget;
    panel->setObjectName("kalmo_ai_bottom_sheet");
    panel->setMinimumHeight(360);
    BottomSheet::show(context, panel, 720);
}

} // namespace kv
