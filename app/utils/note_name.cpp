#include "note_name.h"

#include <QFile>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kv {

namespace {

/// How many bytes a name may have in `folder`. The limit counts the bytes of the name as the
/// system writes it (UTF-8 here); Windows counts UTF-16 units, of which a name has no more than it
/// has bytes.
long nameLimit(const QString& folder) {
    long limit = 255;
#ifdef Q_OS_UNIX
    const long given = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (given > 0) limit = given;
#else
    Q_UNUSED(folder);
#endif
    return limit;
}

} // namespace

bool NoteName::tooLongForFileName(const QString& folder, const QString& fileName) {
    return QFile::encodeName(fileName).size() > nameLimit(folder);
}

QString NoteName::fitBase(const QString& folder, QString base, const QString& tail) {
    const long limit = nameLimit(folder);
    qsizetype bytes = QFile::encodeName(base + tail).size();
    while (bytes > limit && base.size() > 1) {
        // A character outside the basic plane is two UTF-16 units: both go, never half of it.
        const qsizetype cut = base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() &&
                                      base.at(base.size() - 2).isHighSurrogate()
                                  ? 2
                                  : 1;
        if (cut == base.size()) break;
        bytes -= QFile::encodeName(base.right(cut)).size();
        base.chop(cut);
    }
    return base;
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
