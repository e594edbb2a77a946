#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv {

/// Small pieces the extension hub's screens share.
namespace store_ui {

inline const QColor kBlue(0xFF3B82F6);
inline const QColor kGreen(0xFF10B981);
inline const QColor kRed(0xFFEF4444);

/// A plain-text label of `px` logical pixels at the user's text scale.
QLabel* text(const QString& s, QWidget* parent, double px, bool bold = false);
/// The same in the palette's muted (placeholder) colour.
QLabel* muted(const QString& s, QWidget* parent, double px);
/// `c` at `alpha` as a style-sheet colour.
QString translucent(const QColor& c, int alpha);
/// A rounded square of `size` with `icon` in `color` over a faint wash of it.
QLabel* iconTile(const QString& icon, const QColor& color, int size, QWidget* parent);
/// A small rounded label in `color` over a faint wash of it.
QLabel* badge(const QString& s, const QColor& color, QWidget* parent);

/// Styles an icon-only button: a faint wash under the pointer, a blue one while it has the focus.
void styleIconButton(QToolButton* button);

/// Gives a dialog of the hub its own frame and place: no window-manager title bar (it has its own
/// close button), rounded corners, `width` wide (the whole width of a window narrower than 600) and
/// at most `maxHeight` high, centred in its parent's window and ending above the window's visible
/// floating controls. Call before the dialog shows.
void frameStoreDialog(QDialog* dialog, int width, int maxHeight);

/// Swaps `body` for `fresh` in `layout`; the old body goes once the event that led here is done,
/// and the focus returns to the widget of the same name.
void swapBody(QVBoxLayout* layout, QWidget*& body, QWidget* fresh);

/// A frame that acts like a button: a press, Enter or Space runs `onOpen`.
class ClickableFrame : public QFrame {
public:
    ClickableFrame(std::function<void()> onOpen, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> m_onOpen;
};

} // namespace store_ui

} // namespace kv
