#pragma once

#include <QObject>
#include <QRect>

namespace kv {

/// An application event filter that keeps the keyboard's focus on screen: a control out of sight
/// (or partly) that takes the focus from a key (Tab, Shift+Tab, a shortcut, a program moving it) inside a
/// scroll area is scrolled into view in every scroll area around it, however the focus got there
/// (Qt scrolls only when Tab moves between two controls of the same area). A focus taken with the
/// mouse scrolls nothing: what was clicked is on screen already; nor does one coming back with its
/// window, which stays where the person left it.
class FocusInView : public QObject {
    Q_OBJECT
public:
    /// A widget's property: it floats over the pages of its window (the dock bar); a control
    /// taking the focus beneath it is scrolled above it.
    static constexpr const char* kFloatsOverPagesProperty = "kvFloatsOverPages";
    /// Installs one filter for the application (once; later calls do nothing).
    static void ensureInstalled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// The part of `viewport` the person sees, in its own coordinates.
    static QRect seenPart(const QWidget* viewport);

private:
    using QObject::QObject;
};

} // namespace kv
