#include "sync_provider.h"

#include "models/json_fields.h"
#include "platform/clock.h"

namespace kv {

Json MarkdownNote::toMap() const {
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["title"] = json::toStd(title);
    m["content"] = json::toStd(content);
    m["updatedAt"] = updatedAt.toMSecsSinceEpoch();
    m["isDeleted"] = isDeleted;
    if (folder && !folder->isEmpty()) m["folder"] = json::toStd(*folder);
    return m;
}

MarkdownNote MarkdownNote::fromMap(const Json& map) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const Json* v = json::find(map, key);
        if (v && v->is_string()) return json::toQString(*v);
        return std::nullopt;
    };
    MarkdownNote n;
    n.title = text("title").value_or(QString());
    n.id = text("id").value_or(n.title);
    n.content = text("content").value_or(QString());
    const Json* at = json::find(map, "updatedAt");
    if (at && at->is_number_integer())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(at->get<std::int64_t>());
    else if (at && at->is_number())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at->get<double>()));
    else
        n.updatedAt = Clock::now();
    const Json* deleted = json::find(map, "isDeleted");
    n.isDeleted = deleted && deleted->is_boolean() && deleted->get<bool>();
    n.folder = text("folder");
    return n;
}

QCoro::Task<SyncResult> SyncNotifier::syncNow(bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

QCoro::Task<SyncResult> SyncNotifier::syncPlugin(QString, bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

} // namespace kv
