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

} // namespace kv
