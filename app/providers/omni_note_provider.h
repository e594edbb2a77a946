#pragma once

#include "platform/provider_container.h"

#include <QString>

namespace kv {

class PreferenceStore;

/// The scratchpad's text, kept in the preference store as the user types.
class OmniNoteNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kContentKey = QStringLiteral("omni_note_content");

    explicit OmniNoteNotifier(Ref& ref);
    /// Publishes the text and stores it.
    void setContent(const QString& content);

    /// What extracting `text` in the range [start, end) gives: the task's title and tags, and the
    /// scratchpad's text afterwards.
    struct Extraction {
        QString title;
        QStringList tags;
        QString remainingText;
    };
    /// The range for a selection [selectionStart, selectionEnd) or, when they are equal or invalid,
    /// the line under the caret `caret` (-1: no valid caret, the end of the text); none when the
    /// text or the piece is blank.
    static std::optional<Extraction> extract(const QString& text, int selectionStart, int selectionEnd,
                                             int caret);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<OmniNoteNotifier> omniNoteProvider{
    "omniNoteProvider", [](Ref& ref) { return std::make_unique<OmniNoteNotifier>(ref); }};

} // namespace kv
