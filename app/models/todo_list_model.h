#pragma once

#include "json_fields.h"
#include "timestamp.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

QString newUuid();

/// The changes of `TodoListModel::copyWith`, besides the new `updatedAt` the caller always gives.
struct TodoListChanges {
    std::optional<QString> name{};
    std::optional<bool> isDeleted{};
    std::optional<bool> isArchived{};
};

/// One named task list. The default list is not a record: it is the set of tasks without a list.
struct TodoListModel {
    QString id = newUuid();
    QString name{};
    /// Kept and sent as given; a copy cannot change it.
    std::optional<QString> colorHex{};
    bool isDeleted = false;
    bool isArchived = false;
    Timestamp createdAt = Timestamp::now();
    Timestamp updatedAt = createdAt;

    Json toMap() const;
    std::string toJson() const { return toMap().dump(); }
    /// Reads a list map; throws JsonFormatError on a bad map. Missing times read as now.
    static TodoListModel fromMap(const Json& map);

    /// A copy with the given `updatedAt`; keeps `id`, `colorHex` and `createdAt`.
    TodoListModel copyWith(Timestamp newUpdatedAt, const TodoListChanges& changes = {}) const;

    static std::string encodeList(const QList<TodoListModel>& lists);
    static QList<TodoListModel> decodeList(std::string_view text);
};

} // namespace kv
