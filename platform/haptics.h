#pragma once

#include "provider_container.h"

#include <QObject>
#include <QVariant>

#include <functional>

namespace kv {

/// Haptic feedback. Desktops have none, so feedback does nothing on its own; callers still say
/// what they mean so a platform with haptics can be served later. A test sets a recorder on its
/// container's `hapticsProvider` to see each feedback's kind.
///
/// Code with a container gives feedback through its `hapticsProvider`; a widget gives it through
/// the haptics attached to its tree (the root window attaches its container's), with the static
/// forms that take the widget: `Haptics::lightImpact(this)`.
class Haptics {
public:
    enum class Kind { light, medium, heavy, selection };

    void lightImpact() { impact(Kind::light); }
    void mediumImpact() { impact(Kind::medium); }
    void heavyImpact() { impact(Kind::heavy); }
    void selectionClick() { impact(Kind::selection); }
    void impact(Kind kind) {
        if (m_recorder) m_recorder(kind);
    }

    /// Called with every feedback given while set; an empty function removes it.
    void setRecorder(std::function<void(Kind)> recorder) { m_recorder = std::move(recorder); }

    /// Makes `haptics` the feedback of `root` and of every object under it.
    static void attach(QObject* root, Haptics* haptics) {
        root->setProperty(kProperty, QVariant::fromValue(reinterpret_cast<quintptr>(haptics)));
    }
    /// The haptics attached to `object` or its nearest ancestor; none when nothing is attached.
    static Haptics* of(const QObject* object) {
        for (; object; object = object->parent()) {
            const QVariant v = object->property(kProperty);
            if (v.isValid()) return reinterpret_cast<Haptics*>(v.value<quintptr>());
        }
        return nullptr;
    }

    /// Feedback from `context`'s tree (nothing when no haptics are attached to it).
    static void lightImpact(const QObject* context) { impact(context, Kind::light); }
    static void mediumImpact(const QObject* context) { impact(context, Kind::medium); }
    static void heavyImpact(const QObject* context) { impact(context, Kind::heavy); }
    static void selectionClick(const QObject* context) { impact(context, Kind::selection); }
    static void impact(const QObject* context, Kind kind) {
        if (Haptics* haptics = of(context)) haptics->impact(kind);
    }

private:
    static constexpr const char* kProperty = "kvHaptics";
    std::function<void(Kind)> m_recorder;
};

inline const Provider<Haptics> hapticsProvider{"hapticsProvider",
                                               [](Ref&) { return std::make_unique<Haptics>(); }};

} // namespace kv
