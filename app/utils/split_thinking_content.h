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

/// `splitThinkingContent` for an answer that arrives in pieces: each piece given to `add` yields
/// only what the shown answer and the reasoning gained, so a piece costs what it holds and never
/// the answer so far. What the gains add up to is always the start of what `splitThinkingContent`
/// gives for the answer so far: blanks, and what may be the start of a tag, are held back until
/// what follows them decides; `finish` hands out what is held at the end.
class StreamedThinkingSplit {
public:
    struct Gain {
        QString content;
        QString thinking;
    };
    /// `reasoningShown`: reasoning is already shown before what this piece adds (reasoning
    /// received apart, or blocks before), so a new block is set off by a blank line.
    Gain add(QStringView piece, bool reasoningShown);
    /// The end of the answer: what was held back that the whole split keeps.
    Gain finish(bool reasoningShown);

private:
    void take(QStringView text, Gain& gain, bool reasoningShown);

    bool m_inside = false;   ///< inside a "<think>" block
    QString m_held;          ///< the end of what was read that may start the next tag
    bool m_contentStarted = false;
    QString m_contentBlanks; ///< blanks after the answer shown
    bool m_blockStarted = false;
    QString m_blockBlanks;   ///< blanks after what is shown of the block being read
    bool m_blockShown = false; ///< a block has shown reasoning
};

} // namespace kv
