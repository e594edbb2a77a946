#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kv {

/// Whether `w` can take the keyboard focus by Tab now: shown, enabled, accepting Tab focus.
bool takesTabFocus(const QWidget* w);

/// The first widget after (or before) `area` in its window's Tab order that takes Tab focus and
/// lies outside `area`; none when the window has no such widget.
QWidget* nextFocusOutside(QWidget* area, bool forward);

/// The first (or last) widget inside `area` that takes Tab focus; `area` itself only when it
/// takes Tab focus and nothing inside it does.
QWidget* firstFocusInside(QWidget* area, bool last = false);

/// Moves the Tab stops inside `w` (`w` itself first when it takes Tab focus; shown or not) in the
/// order of the widget tree to right after the last stop before `w` in that order: Tab then walks
/// them where `w` stands. For a widget made after the stops around it (Qt puts a new widget's stops
/// last in the window's Tab order), so that the tree order is the reading order: a parent whose
/// children come in another order keeps them in the order they are read (`QWidget::stackUnder`).
void placeTabStopsInTreeOrder(QWidget* w);

/// The control that takes the keyboard in place of `w`: what its invokable `QWidget* focusEntry()`
/// answers, when it has one (a view whose fields come and go, the note's block editor, prepares the
/// field the caret goes to), else `w`. Focusing that straight away is heard once, on the field.
/// Reached `backward` (by Shift+Tab from after it), a control whose stops inside run in an order
/// answers its invokable `QWidget* lastFocusEntry()` instead, when it has one (a rendered note: its
/// last link or box).
QWidget* focusEntryOf(QWidget* w, bool backward = false);

/// The control that takes the keyboard when it enters `pane`: the shown control marked with the
/// property "kvPaneContent" (the task list, the note's editor), else the first control inside the
/// shown widget marked "kvPaneBody", else the pane's first control; none when nothing takes it.
QWidget* paneFocusTarget(QWidget* pane);

/// Keeps the keyboard focus inside a widget that covers the page (a drawer, a sheet) while it is
/// shown: Tab and Shift+Tab wrap around inside it, and focus that lands outside it (a click on the
/// page behind a barrier lets none through, but a shortcut might) is brought back. When the
/// covering widget hides or the trap is released, the focus returns to the widget that held it
/// when the trap was engaged, if that still exists and can take it.
class FocusTrap : public QObject {
    Q_OBJECT
public:
    /// Watches `cover`; when `followVisibility`, the trap engages each time `cover` is shown and
    /// releases when it hides; else only `engage` and `release` move it.
    explicit FocusTrap(QWidget* cover, bool followVisibility = true);
    ~FocusTrap() override;

    /// Engages now (the cover is shown or about to be): remembers the focus and moves it inside.
    void engage();
    /// Releases: the remembered widget gets the focus back.
    void release();
    /// Releases while the cover stays in view (a drawer that docks beside the page): the focus
    /// stays where it is.
    void releaseInPlace();
    bool isEngaged() const { return m_engaged; }
    /// Moves the focus, which is inside the cover, to its next (previous) stop there, as Tab and
    /// Shift+Tab do while engaged; false when the trap is not engaged or the focus is outside.
    bool moveFocus(bool forward);
    /// Runs at release when the focus is left inside the cover with no widget to return to.
    std::function<void()> onNothingToReturnTo;
    /// The control that takes the focus on engaging, when the cover names one (none: its first
    /// control). Going there directly is heard once, rather than on the first control and then on it.
    std::function<QWidget*()> entry;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);

    QWidget* m_cover;
    QPointer<QWidget> m_returnTo;
    bool m_followVisibility;
    bool m_engaged = false;
};

} // namespace kv
