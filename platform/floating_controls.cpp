/*
 * Measures, in window coordinates, how much marked controls take from a widget's bottom and how
 * far lasting notices reach down from the top. Nothing is cached: controls are found by property
 * on each call, notices in a shared list. One event filter sits on controls, notices and watched
 * widgets with their ancestors, and a change to one of them runs the callbacks of all live
 * watchers, which then measure again for themselves.
 */
#include "floating_controls.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace kv {

namespace {

const char* const kFloatingControlProperty = "kvFloatingControl";

/// Sees the floating controls and the watchers' ancestors change place, and tells the watchers.
class FloatingControlsWatcher : public QObject {
public:
    static FloatingControlsWatcher& instance() {
        static auto* watcher = new FloatingControlsWatcher;
        return *watcher;
    }

    void watchControl(QWidget* control) { control->installEventFilter(this); }

    void add(QWidget* widget, std::function<void()> onChange) {
        // A child gets no move event when an ancestor moves, so the chain up to the window is
        // filtered too. Installing the filter twice on one widget still gives one call per event.
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            if (w->isWindow()) break;
        }
        m_watchers.push_back({widget, std::move(onChange)});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            notify();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Watcher {
        QPointer<QWidget> widget;
        std::function<void()> onChange;
    };

    void notify() {
        std::erase_if(m_watchers, [](const Watcher& w) { return !w.widget; });
        // A call may add a watcher: go over the ones there are now.
        const std::vector<Watcher> now = m_watchers;
        // The pointer is tested again per call, since an earlier callback may have deleted this
        // widget.
        for (const Watcher& w : now)
            if (w.widget) w.onChange();
    }

    std::vector<Watcher> m_watchers;
};

} // namespace

int floatingControlsClearance(const QWidget* widget, int band, int gap) {
    const QWidget* window = widget->window();
    const QRect self(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // QRect's bottom() is the last row inside, hence the + 1; left unchanged, this start value
    // gives 0.
    int top = self.bottom() + 1;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->property(kFloatingControlProperty).toBool() || !w->isVisibleTo(window) || w->size().isEmpty())
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (r.right() < self.left() || r.left() > self.right()) continue;
        if (r.bottom() < self.bottom() - band || r.top() > self.bottom()) continue;
        // A tall control counts only from the band's top. With bottom() 599, band 80 and gap 8, a
        // control from row 500 gives 519 - 8 = 511, so 89 is returned; one from row 560 gives 48.
        top = std::min(top, std::max(r.top(), self.bottom() - band) - gap);
    }
    return std::max(0, self.bottom() + 1 - top);
}

namespace {
/// The lasting notices marked so far; those deleted drop out.
std::vector<QPointer<QWidget>>& lastingNotices() {
    static std::vector<QPointer<QWidget>> notices;
    return notices;
}
} // namespace

void setLastingNotice(QWidget* notice) {
    auto& notices = lastingNotices();
    std::erase_if(notices, [](const QPointer<QWidget>& w) { return !w; });
    if (std::find(notices.begin(), notices.end(), notice) != notices.end()) return;
    notices.emplace_back(notice);
    FloatingControlsWatcher::instance().watchControl(notice);
}

int coverableTop(const QWidget* window, int gap) {
    int top = 0;
    for (const QPointer<QWidget>& w : lastingNotices()) {
        // The list serves all windows, so notices of others are passed over.
        if (!w || w->window() != window || !w->isVisibleTo(window) || w->size().isEmpty()) continue;
        top = std::max(top, w->mapTo(window, QPoint(0, w->height())).y() + gap);
    }
    return top;
}

void watchFloatingControls(QWidget* widget, std::function<void()> onChange) {
    FloatingControlsWatcher::instance().add(widget, std::move(onChange));
}

namespace detail {
void watchFloatingControl(QWidget* control) {
    FloatingControlsWatcher::instance().watchControl(control);
}
} // namespace detail

} // namespace kv
