#pragma once

namespace kv {

/// Haptic feedback. Desktops have none, so every call does nothing; callers still say what they
/// mean so a platform with haptics can be served later.
struct Haptics {
    static void lightImpact() {}
    static void mediumImpact() {}
    static void heavyImpact() {}
    static void selectionClick() {}
};

} // namespace kv
