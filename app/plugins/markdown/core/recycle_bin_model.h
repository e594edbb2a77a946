#pragma once

#include "providers/sync_provider.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

namespace kv {

/// The recycle bin's entries as a list model, in the store's order, each with its days left at
/// the time given with the entries.
class RecycleBinModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        FolderRole, ///< the folder relative to the root; "" for the root
        ContentRole,
        DaysLeftRole, ///< 1..7
    };

    explicit RecycleBinModel(QObject* parent = nullptr);

    /// Replaces the entries (a model reset) and the time their days left are counted at.
    void setEntries(QList<MarkdownNote> entries, const QDateTime& now);
    const QList<MarkdownNote>& entries() const { return m_entries; }
    /// The entry of a row; none for an invalid row.
    std::optional<MarkdownNote> entryAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<MarkdownNote> m_entries;
    QDateTime m_now;
};

} // namespace kv
