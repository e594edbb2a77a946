#pragma once

#include <QMenu>

namespace kv {

/// A pop-up menu whose entries may carry a text colour of their own: a destructive entry ("删除清单"
/// / "Delete List", "隐藏视图" / "Hide View", …) is written in red beside its red icon. The colour
/// holds while the entry is hovered too. Menus take their text colour from the menu palette the
/// theme sets, so an entry's own colour is not overridden by the application style sheet.
class ActionMenu : public QMenu {
public:
    using QMenu::QMenu;

    /// Writes `action`'s text in `color` in every menu it is shown in that is an `ActionMenu`.
    static void setTextColor(QAction* action, const QColor& color);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

} // namespace kv
