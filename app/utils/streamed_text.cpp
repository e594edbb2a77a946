#include "utils/streamed_text.h"

#include <algorithm>

namespace kv {

namespace {
/// Small pieces (a word each, as some servers send them) are gathered into parts of up to this
/// many characters, so that a long answer is not held in hundreds of thousands of strings; larger
/// ones are kept as they came, without a copy.
constexpr qsizetype kSmallPart = 1024;
} // namespace

void StreamedText::append(const QString& more) {
    if (more.isEmpty()) return;
    if (more.size() < kSmallPart && !m_parts.isEmpty() && m_parts.last().size() < kSmallPart) {
        m_parts.last() += more;
        m_ends.last() += more.size();
    } else {
        m_parts.append(more);
        m_ends.append(m_size + more.size());
    }
    m_size += more.size();
}

void StreamedText::clear() {
    m_parts.clear();
    m_ends.clear();
    m_size = 0;
}

qsizetype StreamedText::partAt(qsizetype at) const {
    return qsizetype(std::upper_bound(m_ends.cbegin(), m_ends.cend(), at) - m_ends.cbegin());
}

QString StreamedText::from(qsizetype from) const {
    from = std::clamp<qsizetype>(from, 0, m_size);
    if (from == m_size) return {};
    qsizetype i = partAt(from);
    const qsizetype partBegin = m_ends[i] - m_parts[i].size();
    if (i + 1 == m_parts.size() && from == partBegin) return m_parts[i];
    QString out;
    out.reserve(m_size - from);
    out += QStringView(m_parts[i]).mid(from - partBegin);
    for (++i; i < m_parts.size(); ++i)
        out += m_parts[i];
    return out;
}

QList<QString> StreamedText::partsFrom(qsizetype from) const {
    from = std::clamp<qsizetype>(from, 0, m_size);
    if (from == m_size) return {};
    qsizetype i = partAt(from);
    const qsizetype partBegin = m_ends[i] - m_parts[i].size();
    QList<QString> out = m_parts.mid(i);
    if (from > partBegin) out.first() = out.first().mid(from - partBegin);
    return out;
}

} // namespace kv
