#pragma once

#include "models/todo_view_model.h"
#include "models/view_filter.h"
#include "platform/scaffold_messenger.h"
#include "slots/drag_arbiter.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QKeyEvent;
class QLineEdit;
class QVariantAnimation;

namespace kv {

class ProviderContainer;

namespace nav {

/// Enter and Return press a focused sidebar button as Space does.
bool clickOnEnter(QAbstractButton* button, QKeyEvent* event);

/// Writes one sidebar choice into the shared view state: the smart-view id, the list id and the
/// filter, in this order, so no two entries are ever highlighted together.
void select(ProviderContainer& container, ViewFilter filter, std::optional<QString> listId = std::nullopt,
            std::optional<QString> viewId = std::nullopt);
/// The filter a smart view stands behind: the four built-in ones for the system views, else
/// `customView`.
ViewFilter filterForViewId(const QString& viewId);
/// Shows a smart view in the task list.
void activateSmartView(ProviderContainer& container, const TodoViewModel& view);
/// The sidebar's selection blue.
QColor selectionBlue();
/// Whether `w` is drawn on a dark background.
bool isDarkPalette(const QWidget* w);
/// A plain snack bar shown for `ms`.
SnackBar timedSnack(const QString& text, int ms);
/// Gives a button a Material icon, drawn only when the name, colour or size changed.
void setIconIfChanged(QAbstractButton* button, const QString& name, const QColor& color, int size);
/// The background of the navigation card, which a tile dragged aside paints under itself.
QColor cardBackground(bool dark);

} // namespace nav

/// One entry of the sidebar: an icon and a one-line title, highlighted with a blue tint while it
/// is the current choice. Trailing controls (a badge, an expand button) go into `trailing()`.
/// A tile can be swiped from its start edge towards its end to delete what it stands for, and
/// its title can turn into an in-place text field.
class NavTile : public QAbstractButton {
    Q_OBJECT
public:
    NavTile(const QString& iconName, const QString& title, QWidget* parent = nullptr);
    ~NavTile() override;

    void setIconName(const QString& name);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    /// Rows under a header sit further in.
    void setIndent(int px);
    QHBoxLayout* trailing() const { return m_trailing; }

    /// Makes the tile swipeable: past 40 % of its width `confirm` is asked; on yes the tile slides
    /// out (120 ms), collapses (100 ms) and `onDismissed` runs; on no it slides back. `arbiter`
    /// (the container's) decides its drags.
    void enableSwipe(DragArbiter& arbiter, std::function<QCoro::Task<bool>()> confirm,
                     std::function<void()> onDismissed);
    double swipeOffset() const { return m_offset; }
    static constexpr double kDismissFraction = 0.4;
    static constexpr int kSlideMs = 120;
    static constexpr int kCollapseMs = 100;

    /// The in-place title field (made on first use); shown while `setEditing(true)`.
    QLineEdit* editor();
    void setEditing(bool on);
    bool isEditing() const { return m_editing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Whether the last menu asked of the tile was asked by a key (the menu key, Shift+F10): such a
    /// menu opens on its first entry, which a reader hears at once.
    bool menuAskedByKeyboard() const { return m_menuByKeyboard; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeEditor();
    void animateOffset(double to, std::function<void()> then);
    void swipeReleased();
    int titleLeft() const;

    QString m_iconName;
    QString m_title;
    bool m_highlighted = false;
    int m_indent = 0;
    QHBoxLayout* m_trailing = nullptr;
    QLineEdit* m_editor = nullptr;
    bool m_editing = false;
    bool m_menuByKeyboard = false;

    DragTracker m_tracker;
    QPointer<DragArbiter> m_arbiter;
    bool m_swipeEnabled = false;
    bool m_swipeBusy = false;
    double m_offset = 0;
    std::function<QCoro::Task<bool>()> m_confirm;
    std::function<void()> m_onDismissed;
    QPointer<QVariantAnimation> m_anim;
};

} // namespace kv
