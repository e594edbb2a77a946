#include "accessibility_events.h"

// The offscreen platform that tests run on has no bridge to an accessibility bus, so nothing
// switches reporting on. Its accessibility object is the generic one of the platform layer, and
// switching that on is all a bridge does when a reader starts. Only the three entry points needed
// are declared here (their exported symbols are stable across Qt 6), instead of pulling in Qt's
// private headers.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration* platform_integration;
};

namespace kv::test {

namespace {
AccessibilityEvents* g_recorder = nullptr;

void setReporting(bool on) {
    if (QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility* a = QGuiApplicationPrivate::platform_integration->accessibility())
            a->setActive(on);
}
} // namespace

AccessibilityEvents::AccessibilityEvents() {
    g_recorder = this;
    m_previous = QAccessible::installUpdateHandler(&AccessibilityEvents::record);
    setReporting(true);
}

AccessibilityEvents::~AccessibilityEvents() {
    QAccessible::installUpdateHandler(m_previous);
    setReporting(false);
    g_recorder = nullptr;
}

void AccessibilityEvents::record(QAccessibleEvent* event) {
    if (!g_recorder) return;
    Event e;
    e.type = event->type();
    e.object = event->object();
    e.child = event->child();
    if (event->type() == QAccessible::StateChanged)
        e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (QAccessibleInterface* a = event->accessibleInterface()) {
        e.name = a->text(QAccessible::Name);
        e.role = a->role();
        e.description = a->text(QAccessible::Description);
    }
    g_recorder->m_events << e;
}

QList<AccessibilityEvents::Event> AccessibilityEvents::of(QAccessible::Event type, const QObject* object,
                                                          int child) const {
    QList<Event> out;
    for (const Event& e : m_events)
        if (e.type == type && (!object || e.object == object) && (child == -2 || e.child == child)) out << e;
    return out;
}

const AccessibilityEvents::Event* AccessibilityEvents::lastFocus() const {
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it)
        if (it->type == QAccessible::Focus) return &*it;
    return nullptr;
}

QAccessibleInterface* AccessibilityEvents::lastFocusInterface() const {
    const Event* e = lastFocus();
    if (!e || !e->object) return nullptr;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e->object);
    if (a && e->child >= 0) return a->child(e->child);
    return a;
}

} // namespace kv::test
