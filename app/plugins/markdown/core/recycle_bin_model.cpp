/*
 * Backs a flat, read-only Qt list of deleted notes: setEntries swaps in a full snapshot with its
 * reference time, and rowCount and data then answer from that pair until the next swap.
 */
#include "plugins/markdown/core/recycle_bin_model.h"

#include "plugins/markdown/core/markdown_nav_rules.h"

namespace kv {

RecycleBinModel::RecycleBinModel(QObject* parent) : QAbstractListModel(parent) {}

void RecycleBinModel::setEntries(QList<MarkdownNote> entries, const QDateTime& now) {
    // Both members change inside the reset, so no view reads new entries against the old time.
    beginResetModel();
    m_entries = std::move(entries);
    m_now = now;
    endResetModel();
}

std::optional<MarkdownNote> RecycleBinModel::entryAt(int row) const {
    if (row < 0 || row >= m_entries.size()) return std::nullopt;
    return m_entries.at(row);
}

int RecycleBinModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RecycleBinModel::data(const QModelIndex& index, int role) const {
    // An index from another model, or one outside the list, yields an empty QVariant rather than
    // an out-of-range read.
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        index.row() >= m_entries.size())
        return {};
    const MarkdownNote& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return e.title;
    case IdRole:
        return e.id;
    case FolderRole:
        return e.folder.value_or(QString());
    case ContentRole:
        return e.content;
    case DaysLeftRole:
        return notes_nav::recycleDaysLeft(e.updatedAt, m_now);
    default:
        return {};
    }
}

} // namespace kv
