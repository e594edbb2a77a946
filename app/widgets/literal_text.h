#pragma once

#include <QString>

namespace kv {

/// `text` for a control that reads "&" as the mark of its keyboard shortcut (menu entries, push
/// and tool buttons, tabs, check boxes): every "&" doubled, so that the control shows the text as
/// written ("Share & Export", a list named "R&D"). Apply it once, where the text goes into the
/// control; a label, a tooltip or an accessible name takes the text as it is.
inline QString literalText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

/// What a control that reads "&" as a shortcut mark shows of `text`: the single marks dropped,
/// "&&" shown as "&" (the name a screen reader gives a control a label with a buddy names).
inline QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A mark shows the character after it ("&&" shows one "&").
        if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

} // namespace kv
