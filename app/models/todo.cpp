#include "todo.h"

#include "todo_json_decoder.h"

#include <QUuid>

namespace kv {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {
constexpr const char* kRecord = "Todo";

QStringList readTags(const Json& map) {
    const Json* v = json::find(map, "tags");
    QStringList tags;
    if (!v) return tags;
    if (!v->is_array()) json::fail(kRecord, "tags", "a list", v);
    tags.reserve(static_cast<qsizetype>(v->size()));
    for (const auto& e : *v) {
        if (!e.is_string()) json::fail(kRecord, "tags[]", "a string", &e);
        tags << json::toQString(e);
    }
    return tags;
}

Timestamp requireTime(const Json& map, const char* key) {
    auto time = json::optionalTime(map, kRecord, key);
    if (!time) json::fail(kRecord, key, "an integer", nullptr);
    return *time;
}
} // namespace

Json Todo::toMap() const {
    Json tagList = Json::array();
    for (const auto& t : tags)
        tagList.push_back(json::toStd(t));
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["title"] = json::toStd(title);
    m["description"] = json::fromOptional(description);
    m["isCompleted"] = isCompleted;
    m["isDeleted"] = isDeleted;
    m["dueDate"] = json::fromOptional(dueDate);
    m["priority"] = priorityIndex(priority);
    m["listId"] = json::fromOptional(listId);
    m["tags"] = std::move(tagList);
    m["taskTime"] = json::fromOptional(taskTime);
    m["createdAt"] = createdAt.toMs();
    m["updatedAt"] = updatedAt.toMs();
    return m;
}

Todo Todo::fromMap(const Json& map) {
    if (!map.is_object()) throw JsonFormatError(std::string("Todo: expected a map, got ") + map.type_name());
    auto id = json::optionalString(map, kRecord, "id");
    QString title = json::requireString(map, kRecord, "title");
    auto description = json::optionalString(map, kRecord, "description");
    const bool isCompleted = json::boolOr(map, kRecord, "isCompleted", false);
    const bool isDeleted = json::boolOr(map, kRecord, "isDeleted", false);
    std::optional<Timestamp> dueDate;
    dueDate = json::optionalTime(map, kRecord, "dueDate");
    Priority priority = Priority::low;
    if (auto index = json::optionalInt(map, kRecord, "priority")) {
        auto p = priorityFromIndex(*index);
        if (!p)
            throw JsonFormatError("Todo.priority: value " + std::to_string(*index) + " not in range 0..2");
        priority = *p;
    }
    auto listId = json::optionalString(map, kRecord, "listId");
    QStringList tags = readTags(map);
    auto taskTime = json::optionalString(map, kRecord, "taskTime");
    if (!taskTime) taskTime = json::optionalString(map, kRecord, "timeRange");
    const Timestamp createdAt = requireTime(map, "createdAt");
    const Timestamp updatedAt = requireTime(map, "updatedAt");
    return Todo{.id = id ? std::move(*id) : newUuid(),
                .title = std::move(title),
                .description = std::move(description),
                .isCompleted = isCompleted,
                .isDeleted = isDeleted,
                .dueDate = dueDate,
                .priority = priority,
                .createdAt = createdAt,
                .updatedAt = updatedAt,
                .listId = std::move(listId),
                .tags = std::move(tags),
                .taskTime = std::move(taskTime)};
}

Todo Todo::copyWith(const TodoChanges& c) const {
    return copyWith(Timestamp::now(), c);
}

Todo Todo::copyWith(Timestamp updatedAt, const TodoChanges& c) const {
    Todo t = *this;
    if (c.title) t.title = *c.title;
    if (c.description) t.description = c.description;
    if (c.isCompleted) t.isCompleted = *c.isCompleted;
    if (c.isDeleted) t.isDeleted = *c.isDeleted;
    if (c.dueDate) t.dueDate = c.dueDate;
    if (c.priority) t.priority = *c.priority;
    if (c.listId) t.listId = c.listId;
    if (c.tags) t.tags = *c.tags;
    if (c.taskTime) t.taskTime = c.taskTime;
    if (c.clearDescription) t.description.reset();
    if (c.clearDueDate) t.dueDate.reset();
    if (c.clearListId) t.listId.reset();
    if (c.clearTaskTime) t.taskTime.reset();
    t.updatedAt = updatedAt;
    return t;
}

std::string Todo::encodeList(const QList<Todo>& todos) {
    Json array = Json::array();
    for (const auto& t : todos)
        array.push_back(t.toMap());
    return array.dump();
}

QList<Todo> Todo::decodeList(std::string_view text, bool* idsAssigned) {
    if (auto todos = TodoJsonDecoder::tryDecodeList(text, idsAssigned)) return std::move(*todos);
    return decodeListGeneric(text, idsAssigned);
}

QList<Todo> Todo::decodeListGeneric(std::string_view text, bool* idsAssigned) {
    const Json array = Json::parse(text);
    if (!array.is_array()) throw JsonFormatError(std::string("expected a list, got ") + array.type_name());
    QList<Todo> todos;
    todos.reserve(static_cast<qsizetype>(array.size()));
    bool assigned = false;
    for (const auto& element : array) {
        if (element.is_object() && !json::find(element, "id")) assigned = true;
        todos.push_back(fromMap(element));
    }
    if (idsAssigned) *idsAssigned = assigned;
    return todos;
}

} // namespace kv
