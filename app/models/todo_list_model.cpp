/*
 * Converts task lists to and from JSON and makes changed copies of them. The array functions go
 * through `toMap` and `fromMap` for each element, so the keys and defaults of a record are settled
 * in those two, which must be changed together.
 */
#include "todo_list_model.h"

namespace kv {

namespace {
constexpr const char* kListModelRecord = "TodoListModel";

// The time stored under `key`, or `fallback` when `optionalTime` finds none.
Timestamp timeOr(const Json& map, const char* key, Timestamp fallback) {
    auto time = json::optionalTime(map, kListModelRecord, key);
    return time ? *time : fallback;
}
} // namespace

Json TodoListModel::toMap() const {
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["name"] = json::toStd(name);
    m["colorHex"] = json::fromOptional(colorHex);
    m["isDeleted"] = isDeleted;
    m["isArchived"] = isArchived;
    m["createdAt"] = createdAt.toMs();
    m["updatedAt"] = updatedAt.toMs();
    return m;
}

TodoListModel TodoListModel::fromMap(const Json& map) {
    // Checked first, so that the field readers below work on an object.
    if (!map.is_object())
        throw JsonFormatError(std::string("TodoListModel: expected a map, got ") + map.type_name());
    auto id = json::optionalString(map, kListModelRecord, "id");
    // The one field without a default here; the others fall back to none, false, the current time
    // or a new id.
    QString name = json::requireString(map, kListModelRecord, "name");
    auto colorHex = json::optionalString(map, kListModelRecord, "colorHex");
    const bool isDeleted = json::boolOr(map, kListModelRecord, "isDeleted", false);
    const bool isArchived = json::boolOr(map, kListModelRecord, "isArchived", false);
    // One reading of the clock: a record with neither time is created and updated at one moment.
    const Timestamp now = Timestamp::now();
    const Timestamp createdAt = timeOr(map, "createdAt", now);
    const Timestamp updatedAt = timeOr(map, "updatedAt", now);
    // A map without an id gets a different one on every read, so the id lasts only if the result
    // is stored.
    return TodoListModel{.id = id ? std::move(*id) : newUuid(),
                         .name = std::move(name),
                         .colorHex = std::move(colorHex),
                         .isDeleted = isDeleted,
                         .isArchived = isArchived,
                         .createdAt = createdAt,
                         .updatedAt = updatedAt};
}

TodoListModel TodoListModel::copyWith(Timestamp newUpdatedAt, const TodoListChanges& c) const {
    TodoListModel l = *this;
    if (c.name) l.name = *c.name;
    if (c.isDeleted) l.isDeleted = *c.isDeleted;
    if (c.isArchived) l.isArchived = *c.isArchived;
    // Set even when `c` holds no change.
    l.updatedAt = newUpdatedAt;
    return l;
}

std::string TodoListModel::encodeList(const QList<TodoListModel>& lists) {
    Json array = Json::array();
    for (const auto& l : lists)
        array.push_back(l.toMap());
    return json::dump(array);
}

// One element that `fromMap` rejects ends the whole decoding with its exception; no shortened list
// is returned.
QList<TodoListModel> TodoListModel::decodeList(std::string_view text) {
    const Json array = json::parse(text);
    if (!array.is_array()) throw JsonFormatError(std::string("expected a list, got ") + array.type_name());
    QList<TodoListModel> lists;
    lists.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array)
        lists.push_back(fromMap(element));
    return lists;
}

} // namespace kv
