#pragma once

#include <QPointer>
#include <QStringList>
#include <QToolButton>

class QMenu;

namespace kv {

class ProviderContainer;

/// The gear button of the settings entry. A press opens a menu of eight entries, built afresh at
/// each opening, that opens the settings dialogs directly and switches between light and dark in
/// one step. The button keeps nothing but the theme it last read.
class SettingsEntryButton : public QToolButton {
    Q_OBJECT
public:
    /// The height of a menu entry and how far below the button's top edge the menu opens.
    static constexpr int kRowHeight = 40;
    static constexpr int kMenuOffset = 44;
    /// The menu's width bounds while the texts are Chinese.
    static constexpr int kZhMinWidth = 135;
    static constexpr int kZhMaxWidth = 150;

    explicit SettingsEntryButton(ProviderContainer& container, QWidget* parent = nullptr);

    /// The entries' values in the menu's order.
    static const QStringList& entryValues();
    /// The menu's width for the width its labels ask for: within 135 and 150 in Chinese, else
    /// that width and at least 40.
    static int menuWidth(int naturalWidth, bool isZh);

    /// The menu while it is open.
    QMenu* openMenu() const;
    /// Builds the menu from the present texts and theme and shows it below the button.
    void showMenu();
    /// Runs one entry's action, as choosing it in the menu does.
    void choose(const QString& value);

protected:
    void changeEvent(QEvent* event) override;

private:
    QMenu* buildMenu();
    void refresh();

    ProviderContainer& m_container;
    QPointer<QMenu> m_menu;
    bool m_darkAtBuild = false;
};

} // namespace kv
