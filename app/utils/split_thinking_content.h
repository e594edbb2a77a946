#pragma once

#include <QString>

namespace kv {

/// A model's answer split into what is shown and the reasoning behind it.
struct ThinkingSplit {
    QString content;
    QString thinking;
    bool operator==(const ThinkingSplit&) const = default;
};

/// Separates the reasoning of `content` from its visible answer. `thinking` is reasoning received
/// apart (may be empty); it comes first, then the bodies of the closed "<think>…</think>" blocks
/// in order, then what follows an opening tag whose end has not arrived (while streaming),
/// each trimmed, blank ones dropped, joined by a blank line. The content is what remains, trimmed.
ThinkingSplit splitThinkingContent(const QString& content, const QString& thinking);

} // namespace kv
