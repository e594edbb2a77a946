#pragma once

#include "platform/scaffold_messenger.h"

namespace kv {

/// Shows `text` as a failure (white on red) through the root messenger, when a window has one.
inline void showRootFailureBar(const QString& text, int durationMs = 4000) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = durationMs;
    bar.failure = true;
    messenger->showSnackBar(bar);
}

} // namespace kv
