#include "action_menu.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace kv {

namespace {
constexpr const char* kTextColor = "kvMenuTextColor";
}

void ActionMenu::setTextColor(QAction* action, const QColor& color) {
    action->setProperty(kTextColor, color);
}

void ActionMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    const QVariant color = action ? action->property(kTextColor) : QVariant();
    if (!color.isValid() || !action->isEnabled()) return;
    // Every role a style may write an entry's text with: at rest, hovered and as a label.
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText})
        option->palette.setColor(role, color.value<QColor>());
}

} // namespace kv
