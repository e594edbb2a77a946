#include "note_name.h"

#include <QFile>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kv {

bool NoteName::tooLongForFileName(const QString& folder, const QString& fileName) {
    long limit = 255;
#ifdef Q_OS_UNIX
    const long given = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (given > 0) limit = given;
#else
    Q_UNUSED(folder);
#endif
    // The limit counts the bytes of the name as the system writes it (UTF-8 here); Windows counts
    // UTF-16 units, of which a name has no more than it has bytes.
    return QFile::encodeName(fileName).size() > limit;
}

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
