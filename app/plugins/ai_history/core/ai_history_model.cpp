/*
 * Mirrors the provider's sessions as a flat list of rows for the history panel. Each provider
 * change runs sync, which compares a fresh snapshot with the stored rows and signals as little as
 * it can. Subtitles are not stored but worked out on each read from the clock and the current
 * strings, so a passing minute or a new language needs only a signal to read them again.
 */
#include "plugins/ai_history/core/ai_history_model.h"

#include "platform/clock.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"

namespace kv {

// Units are cut, not rounded: 59 seconds is still "just now", 119 seconds is 1 minute and 47 hours
// is 1 day. A time ahead of now gives negative seconds and also reads as "just now". From 7 days
// on it is month/day without leading zeros, such as 3/9.
QString aiHistoryRelativeTime(const QDateTime& now, const QDateTime& time, const AppStrings& strings) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60) return strings.historyJustNow();
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return strings.historyMinutesAgo(int(minutes));
    const qint64 hours = minutes / 60;
    if (hours < 24) return strings.historyHoursAgo(int(hours));
    const qint64 days = hours / 24;
    if (days < 7) return strings.historyDaysAgo(int(days));
    return QStringLiteral("%1/%2").arg(time.date().month()).arg(time.date().day());
}

AiHistoryModel::AiHistoryModel(ProviderContainer& container, QObject* parent)
    : QAbstractListModel(parent), m_container(container) {
    Ref ref(container);
    ref.listen(aiSessionProvider, this, [this] { sync(); });
    ref.listen(stringsProvider, this, [this] { refreshTimes(); });
    sync();
}

void AiHistoryModel::sync() {
    const AISessionState& state = m_container.read(aiSessionProvider).state();
    QList<Row> rows;
    rows.reserve(state.sessions.size());
    const QString activeId = state.activeSession().id;
    for (const AISession& s : state.sessions)
        rows.append({s.id, s.title, s.updatedAt, int(s.messages.size()), s.id == activeId});
    // Ids are compared in order, so a mere reordering, a, b to b, a, counts as different and
    // resets the model. The size test comes first and keeps m_rows[i] in range.
    bool sameSessions = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameSessions && i < rows.size(); ++i)
        sameSessions = rows[i].id == m_rows[i].id;
    if (!sameSessions) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // With the same ids in place, only rows that differ are replaced and signalled, so the list
    // keeps its current row, which a reset would clear.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i]) continue;
        m_rows[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

void AiHistoryModel::refreshTimes() {
    // With no rows the last index would be row -1, hence the test.
    if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SubtitleRole});
}

// A valid parent is a row, and rows have no children in a flat list.
int AiHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant AiHistoryModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return row.title + QStringLiteral(", ") + data(index, SubtitleRole).toString();
    case IdRole:
        return row.id;
    case ActiveRole:
        return row.active;
    case MessageCountRole:
        return row.messages;
    case UpdatedAtRole:
        return row.updatedAt;
    case SubtitleRole: {
        const AppStrings s = m_container.read(stringsProvider).value();
        return aiHistoryRelativeTime(m_container.read(clockProvider).now(), row.updatedAt, s) +
               QStringLiteral(" · ") + s.historyMessageCount(row.messages);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> AiHistoryModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "sessionId");
    names.insert(ActiveRole, "active");
    names.insert(SubtitleRole, "subtitle");
    names.insert(MessageCountRole, "messageCount");
    names.insert(UpdatedAtRole, "updatedAt");
    return names;
}

} // namespace kv
