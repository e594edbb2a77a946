#include "note_name.h"

namespace kv {

bool NoteName::hasControlCharacter(QStringView name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

QString NoteName::clean(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    out = out.trimmed();
    for (QChar& c : out) {
        if (c != QLatin1Char('.')) break;
        c = QLatin1Char('_');
    }
    return out;
}

} // namespace kv
