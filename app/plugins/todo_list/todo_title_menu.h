#pragma once

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <functional>

class QLabel;

namespace kv {

class ProviderContainer;
class TodoViewModel;
enum class SmartSortMode;

/// The task list's quick switcher: the arrow button beside the title, and the title itself, open a
/// menu built afresh at each opening from the view state: the default list and the active lists
/// (most-clicked first), the visible smart views and the completed tasks, list and view actions,
/// and the four sort modes. A choice only changes the shared view state or calls the stores and
/// dialogs; the menu keeps nothing.
class TodoTitleMenu : public QToolButton {
    Q_OBJECT
public:
    /// `title` is the screen's title label; it gets the click cursor and the tooltip and opens
    /// the menu too.
    TodoTitleMenu(ProviderContainer& container, QLabel* title, QWidget* parent = nullptr);

    /// The title text for the current view state.
    static QString titleText(ProviderContainer& container);

    /// The menu while it is open.
    QMenu* openMenu() const { return m_menu; }
    /// Builds the menu from the present state and shows it below the title.
    void showMenu();
    /// Acts on one menu value, as a choice in the menu does.
    void select(const QString& value);
    /// Who sorts when a sort mode is chosen (the screen's animated sort); without one the shown
    /// open tasks are sorted at once.
    void setSortHandler(std::function<void(SmartSortMode)> handler) { m_sortHandler = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenu* buildMenu();
    void retranslate();
    void selectSmartView(const TodoViewModel& view);
    void showRenameDialog();

    ProviderContainer& m_container;
    QLabel* m_title = nullptr;
    QPointer<QMenu> m_menu;
    std::function<void(SmartSortMode)> m_sortHandler;
};

} // namespace kv
