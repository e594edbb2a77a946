#pragma once

#include "core/app_strings.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QStringList>

namespace kv {

class ProviderContainer;

/// How long ago `time` was, as the chat history shows it at `now`: "刚刚" / "Just now" under a
/// minute (and for a time in the future), then whole minutes, hours and days ("5分钟前" /
/// "5m ago"), and from 7 days on the month and day ("3/7").
QString aiHistoryRelativeTime(const QDateTime& now, const QDateTime& time, const AppStrings& strings);

/// The chat sessions of `aiSessionProvider` as a list, in their order. A change of the sessions
/// updates only the rows that changed when the list keeps its sessions; adding or removing
/// sessions resets the model. Relative times are read from the container's clock.
class AiHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ActiveRole,       ///< bool: the active session
        SubtitleRole,     ///< the relative time and the message count
        MessageCountRole, ///< int
        UpdatedAtRole,    ///< QDateTime
    };

    explicit AiHistoryModel(ProviderContainer& container, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Tells the views that every relative time may read differently now.
    void refreshTimes();

private:
    struct Row {
        QString id;
        QString title;
        QDateTime updatedAt;
        int messages = 0;
        bool active = false;
        bool operator==(const Row&) const = default;
    };
    void sync();

    ProviderContainer& m_container;
    QList<Row> m_rows;
};

} // namespace kv
