/*
 * Converts attachments to and from their stored JSON, keeping the type as a name and not as a
 * number. aiAttachmentTypeName serves both directions: toJson writes its result, and fromJson
 * looks for the type whose name equals the stored text.
 */
#include "models/ai_attachment.h"

namespace kv {

QString aiAttachmentTypeName(AIAttachmentType type) {
    switch (type) {
    case AIAttachmentType::image:
        return QStringLiteral("image");
    case AIAttachmentType::pdf:
        return QStringLiteral("pdf");
    case AIAttachmentType::document:
        return QStringLiteral("document");
    case AIAttachmentType::noteRef:
        return QStringLiteral("noteRef");
    case AIAttachmentType::todoRef:
        return QStringLiteral("todoRef");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("document");
}

Json AIAttachment::toJson() const {
    // Json keeps its keys in insertion order, so the order of these assignments is the order in
    // the stored text.
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["type"] = json::toStd(aiAttachmentTypeName(type));
    out["name"] = json::toStd(name);
    out["mimeType"] = json::toStd(mimeType);
    out["sizeBytes"] = sizeBytes;
    out["localPath"] = json::fromOptional(localPath);
    out["extractedText"] = json::fromOptional(extractedText);
    out["isTruncated"] = isTruncated;
    return out;
}

AIAttachment AIAttachment::fromJson(const Json& map) {
    static constexpr const char* kRecord = "AIAttachment";
    if (!map.is_object()) throw JsonFormatError("AIAttachment: expected an object");
    AIAttachment a;
    a.id = json::optionalString(map, kRecord, "id").value_or(QString());
    // Any value that names no type, a missing one included, reads as a document.
    a.type = AIAttachmentType::document;
    if (const Json* type = json::find(map, "type"); type && type->is_string()) {
        const QString name = json::toQString(*type);
        // A new type belongs in this list as well as in the switch above. Left out here, it would
        // be written under its own name but read back as a document.
        for (AIAttachmentType t : {AIAttachmentType::image, AIAttachmentType::pdf, AIAttachmentType::document,
                                   AIAttachmentType::noteRef, AIAttachmentType::todoRef})
            if (aiAttachmentTypeName(t) == name) a.type = t;
    }
    a.name = json::optionalString(map, kRecord, "name").value_or(QStringLiteral("附件"));
    a.mimeType = json::optionalString(map, kRecord, "mimeType").value_or(QString());
    // A missing size becomes 0 and cannot then be told apart from an empty file.
    a.sizeBytes = json::optionalInt(map, kRecord, "sizeBytes").value_or(0);
    a.localPath = json::optionalString(map, kRecord, "localPath");
    a.extractedText = json::optionalString(map, kRecord, "extractedText");
    a.isTruncated = json::boolOr(map, kRecord, "isTruncated", false);
    return a;
}

} // namespace kv
