#pragma once

#include <QPointer>

namespace kv {

/// A process-wide handle to one widget's state, reachable without a widget: `currentState()` is
/// null until the widget exists and again after it is destroyed.
template <class W>
class GlobalKey {
public:
    W* currentState() const { return m_widget.data(); }
    void attach(W* w) { m_widget = w; }

private:
    QPointer<W> m_widget;
};

} // namespace kv
