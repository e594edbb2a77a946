/*
 * Holds one text as state backed by a preference, and cuts a task out of such a text. The
 * constructor loads the stored value; extract is static and changes neither state nor store, so
 * its caller passes remainingText to setContent to keep the result.
 */
#include "omni_note_provider.h"

#include "providers/shared_preferences_provider.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

namespace kv {

OmniNoteNotifier::OmniNoteNotifier(Ref& ref) : m_prefs(ref.read(sharedPreferencesProvider)) {
    setState(m_prefs.getString(kContentKey).value_or(QString()));
}

void OmniNoteNotifier::setContent(const QString& content) {
    setState(content);
    m_prefs.setString(kContentKey, content);
}

std::optional<OmniNoteNotifier::Extraction> OmniNoteNotifier::extract(const QString& text, int selectionStart,
                                                                      int selectionEnd, int caret) {
    if (js::trim(text).isEmpty()) return std::nullopt;
    const int n = int(text.size());
    int start = 0;
    int end = 0;
    const bool validSelection =
        selectionStart >= 0 && selectionEnd >= 0 && selectionStart <= n && selectionEnd <= n;
    if (validSelection && selectionStart != selectionEnd) {
        start = std::min(selectionStart, selectionEnd);
        end = std::max(selectionStart, selectionEnd);
    } else {
        const int base = (caret >= 0 && caret <= n) ? caret : n;
        // At base 0 the search is skipped, because a start index of -1 would make lastIndexOf
        // search from the end. In "a\nbc" with caret 3, start is 2 and end is 4.
        const qsizetype before = base > 0 ? text.lastIndexOf(QLatin1Char('\n'), base - 1) : -1;
        start = int(before + 1);
        const qsizetype after = text.indexOf(QLatin1Char('\n'), base);
        end = after < 0 ? n : int(after);
    }
    const QString piece = text.mid(start, end - start);
    if (js::trim(piece).isEmpty()) return std::nullopt;

    static const js::Regex tagPattern = js::regex(QStringLiteral("#(\\w+)"));
    Extraction out;
    auto it = tagPattern.globalMatch(piece);
    while (it.hasNext())
        out.tags << it.next().captured(1);
    // A piece holding just "#home" gives an empty title with one tag.
    out.title = js::trim(tagPattern.remove(piece));

    static const js::Regex manyBreaks = js::regex(QStringLiteral("\\n{3,}"));
    // The line's own break stays behind, so "a\n\nb\n\nc" without "b" has four breaks, cut to two.
    out.remainingText =
        js::trimLeft(manyBreaks.replace(text.left(start) + text.mid(end), QStringLiteral("\n\n")));
    return out;
}

} // namespace kv
