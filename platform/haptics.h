#pragma once

#include <functional>

namespace kv {

/// Haptic feedback. Desktops have none, so every call does nothing on its own; callers still say
/// what they mean so a platform with haptics can be served later. Tests install a recorder to see
/// each call's kind.
struct Haptics {
    enum class Kind { light, medium, heavy, selection };

    static void lightImpact() { record(Kind::light); }
    static void mediumImpact() { record(Kind::medium); }
    static void heavyImpact() { record(Kind::heavy); }
    static void selectionClick() { record(Kind::selection); }
    static void impact(Kind kind) { record(kind); }

    /// Called with every feedback given while set; an empty function removes it.
    static void setRecorder(std::function<void(Kind)> recorder) { recorderSlot() = std::move(recorder); }

private:
    static std::function<void(Kind)>& recorderSlot() {
        static std::function<void(Kind)> slot;
        return slot;
    }
    static void record(Kind kind) {
        if (auto& r = recorderSlot()) r(kind);
    }
};

} // namespace kv
