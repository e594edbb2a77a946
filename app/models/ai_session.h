#pragma once

#include "models/json_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace kv {

/// One message of an AI chat session: texts by key, in order. "role" and "content" always;
/// "attachments" (the JSON text of the attachments' objects), "thinking" (the model's reasoning)
/// and "undo" (the JSON text of the undo of the agent turn the message answers, while it can still
/// be used) only when the message has them.
struct AIMessage {
    QList<std::pair<QString, QString>> entries;

    /// The text under `key`, none when absent.
    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    QString role() const { return value(QStringLiteral("role")).value_or(QString()); }
    QString content() const { return value(QStringLiteral("content")).value_or(QString()); }
    /// Sets `key` (in place when present, else appended).
    void insert(const QString& key, const QString& text);

    friend bool operator==(const AIMessage&, const AIMessage&) = default;
};

/// One AI chat session: a titled list of messages.
struct AISession {
    /// "session_" + the creation time in epoch milliseconds.
    QString id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<AIMessage> messages;

    static inline const QString kDefaultTitle = QStringLiteral("新对话");

    /// {"id", "title", "createdAt", "updatedAt", "messages"}; times as local ISO-8601 texts with
    /// milliseconds and no zone.
    Json toJson() const;
    /// Reads the stored form: "id" must be a text; a missing title is "新对话"; a missing or
    /// unparsable time is `loadTime`; every message must be an object of texts. Throws
    /// JsonFormatError otherwise.
    static AISession fromJson(const Json& json, const QDateTime& loadTime);

    /// A copy with the new `updatedAt` and, when given, title and messages; id and creation time
    /// stay.
    AISession copyWith(const QDateTime& updatedAt, std::optional<QString> title = std::nullopt,
                       std::optional<QList<AIMessage>> messages = std::nullopt) const;

    /// A local time as stored: "yyyy-MM-ddTHH:mm:ss.zzz".
    static QString isoLocal(const QDateTime& time);
};

} // namespace kv
