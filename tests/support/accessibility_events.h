#pragma once

// What a screen reader hears: the events widgets send to assistive technology, recorded.

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kv::test {

/// While it lives, accessibility is switched on (as a screen reader switches it on) and every
/// event the widgets send is recorded here, in order. One recorder at a time.
class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child = -1;
        QAccessible::State changed; ///< the states a state change names
        QString name;               ///< the object's (or child's) name when the event was sent
        QAccessible::Role role = QAccessible::NoRole; ///< and its role then
        QString description;        ///< and its description then
    };

    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    const QList<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }
    /// The events of `type` sent for `object` (any child of it when `child` is -2).
    QList<Event> of(QAccessible::Event type, const QObject* object = nullptr, int child = -2) const;
    /// How often the checked (else the selected) state of `object` was said to change.
    int stateChanges(const QObject* object, bool checked = true) const {
        int n = 0;
        for (const Event& e : of(QAccessible::StateChanged, object))
            n += (checked ? e.changed.checked : e.changed.selected) ? 1 : 0;
        return n;
    }
    /// The names of the rows (children) of `view` that focus events were sent for, in order.
    QStringList itemsFocused(const QObject* view) const {
        QStringList names;
        for (const Event& e : of(QAccessible::Focus, view))
            if (e.child >= 0) names << e.name;
        return names;
    }
    /// The last focus event, if any.
    const Event* lastFocus() const;
    /// The interface a reader would ask about the last focus event's object (or its child).
    QAccessibleInterface* lastFocusInterface() const;

private:
    static void record(QAccessibleEvent* event);
    QList<Event> m_events;
    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace kv::test
