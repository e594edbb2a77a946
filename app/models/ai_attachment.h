#pragma once

#include "models/json_fields.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kv {

/// The kinds of chat attachments, stored by name. The application creates the first three; the
/// two references are part of the stored format and read back like the others.
enum class AIAttachmentType { image, pdf, document, noteRef, todoRef };

/// "image", "pdf", "document", "noteRef" or "todoRef".
QString aiAttachmentTypeName(AIAttachmentType type);

/// A file attached to an AI chat message.
struct AIAttachment {
    QString id;
    AIAttachmentType type = AIAttachmentType::document;
    /// The picked file's name as the file dialog reports it.
    QString name;
    QString mimeType;
    qint64 sizeBytes = 0;
    /// The copy in the attachment folder (or the picked file when no copy could be made).
    std::optional<QString> localPath;
    /// A document's text, at most `kMaxExtractedLength` UTF-16 units; none for images.
    std::optional<QString> extractedText;
    /// The document's text was longer and was cut.
    bool isTruncated = false;
    /// The file's content; in memory only, never written.
    std::optional<QByteArray> bytes;

    static constexpr qsizetype kMaxExtractedLength = 25000;

    /// {"id", "type", "name", "mimeType", "sizeBytes", "localPath", "extractedText", "isTruncated"}
    /// in this order; `bytes` is left out.
    Json toJson() const;
    /// Reads the stored form. Missing values take their defaults ("附件" for the name, `document`
    /// for an unknown type); a present value of the wrong type throws JsonFormatError.
    static AIAttachment fromJson(const Json& json);
};

} // namespace kv
