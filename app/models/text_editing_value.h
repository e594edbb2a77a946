#pragma once

#include <QString>
#include <algorithm>

namespace kv {

/// A text field's content with its selection and input-method composing range. Offsets count
/// UTF-16 code units (QString indexes), -1 meaning unset.
struct TextEditingValue {
    QString text;
    qsizetype selectionBase = -1;
    qsizetype selectionExtent = -1;
    qsizetype composingStart = -1;
    qsizetype composingEnd = -1;

    /// `text` with a caret at `offset` and nothing composing.
    static TextEditingValue withCaret(const QString& text, qsizetype offset) {
        return {text, offset, offset};
    }
    /// `text` with `base`…`extent` selected and nothing composing.
    static TextEditingValue withSelection(const QString& text, qsizetype base, qsizetype extent) {
        return {text, base, extent};
    }

    qsizetype selectionStart() const { return std::min(selectionBase, selectionExtent); }
    qsizetype selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    /// A selection with a negative end is no selection.
    bool hasSelection() const { return selectionStart() >= 0; }
    bool isCollapsed() const { return selectionBase == selectionExtent; }
    /// An input method is composing: the range is set, ordered and inside the text.
    bool isComposing() const {
        return composingStart >= 0 && composingStart <= composingEnd && composingEnd <= text.size();
    }

    friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

} // namespace kv
