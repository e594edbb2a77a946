#pragma once

#include "core/app_strings.h"
#include "models/todo_view_model.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGridLayout;
class QPushButton;
class QToolButton;

namespace kv {

class ProviderContainer;

/// One smart view in the sidebar: its icon on a tint of its colour, the number of open tasks it
/// holds, its name and an edit button. A blue border marks the active view.
class SmartViewCard : public QAbstractButton {
    Q_OBJECT
public:
    SmartViewCard(const TodoViewModel& view, QWidget* parent = nullptr);

    const TodoViewModel& view() const { return m_view; }
    void setView(const TodoViewModel& view, const QString& displayName);
    void setCount(int count);
    int count() const { return m_count; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString displayName() const { return m_name; }
    /// The name as the card draws it: in a smaller size, down to the design's size at scale 1, when
    /// the larger text sizes make it too long for the card, and cut with an ellipsis only after that.
    QString shownName() const;
    QFont nameFont() const;
    QToolButton* editButton() const { return m_edit; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void editRequested();
    void menuRequested(const QPoint& globalPos);
    /// An arrow key was pressed on the focused card (Qt::Key_Left, Right, Up or Down).
    void arrowPressed(int key);
    void focused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRect nameRect() const;
    TodoViewModel m_view;
    QString m_name;
    int m_count = 0;
    bool m_selected = false;
    QToolButton* m_edit = nullptr;
};

/// The grid of smart-view cards, two per row, or the single "Restore Default Views" button when
/// every view is hidden. Counts come from one pass over the tasks per change.
///
/// The grid is one stop of the Tab chain: Tab enters it on the last focused card (else the
/// selected one, else the first) and the arrow keys move between the cards; the card's menu (the
/// menu key) holds its edit action, so the small edit button is for the mouse.
class SmartViewGrid : public QWidget {
    Q_OBJECT
public:
    explicit SmartViewGrid(ProviderContainer& container, QWidget* parent = nullptr);

    /// Re-reads the views, the tasks, the selection and the texts; cards are remade only when the
    /// visible views changed.
    void refresh();
    SmartViewCard* card(const QString& viewId) const { return m_cards.value(viewId); }
    QList<SmartViewCard*> cards() const;

    /// Opens the editor on `view` (none: a new one); a new view is then shown.
    void openEditor(std::optional<TodoViewModel> view);
    void restoreDefaults();
    /// The card menu's choices.
    void editView(const QString& id);
    void deleteView(const QString& id);

private:
    void showMenu(const QString& id, const QPoint& globalPos);
    void moveFocus(SmartViewCard* from, int key);
    /// Makes `stop` the grid's one Tab stop (none: the selected card, else the first).
    void setTabStop(SmartViewCard* stop);

    ProviderContainer& m_container;
    QGridLayout* m_grid = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QHash<QString, SmartViewCard*> m_cards;
    QStringList m_order;
    QWidget* m_filler = nullptr;
    QPointer<SmartViewCard> m_tabStop;
};

} // namespace kv
