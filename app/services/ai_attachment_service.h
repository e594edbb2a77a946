#pragma once

#include "models/ai_attachment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <qcoro/qcorotask.h>

namespace kv {

/// Opens the platform's open-file dialog for one file. The logic library knows only this
/// interface; the screens' `attachmentFilePickerProvider` gives the native dialog, and tests
/// override it in their container.
class AttachmentFilePicker {
public:
    /// The file the person chose.
    struct PickedFile {
        /// The file's name as the dialog reports it.
        QString name;
        /// The file's path, when the dialog gives one.
        std::optional<QString> path;
        /// The content, when the dialog hands it over itself; otherwise it is read from `path`.
        std::optional<QByteArray> bytes;
    };
    struct Request {
        /// The dialog's filter label ("Images", "Documents").
        QString filterName;
        /// The lower-case extensions the dialog offers, without the dot.
        QStringList extensions;
    };
    virtual ~AttachmentFilePicker() = default;
    /// The chosen file, or none when the person cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(Request request) = 0;
};

/// Lets the person attach an image or a text document to an AI chat message: the file is picked,
/// read and copied into the attachment folder, and a document's text is extracted. Picking never
/// fails towards the caller: every failure is logged and answers none. Reading, extracting and
/// copying run on a worker, so a large file never blocks the window.
class AiAttachmentService {
public:
    /// The image extensions the dialog offers.
    static const QStringList& imageExtensions();
    /// The document extensions the dialog offers.
    static const QStringList& documentExtensions();

    /// Picks a file with `dialog` (the container's `attachmentFilePickerProvider`), which must
    /// outlive the pick. Without one, picking logs its failure and answers none.
    static QCoro::Task<std::optional<AIAttachment>> pickImage(AttachmentFilePicker* dialog);
    static QCoro::Task<std::optional<AIAttachment>> pickDocument(AttachmentFilePicker* dialog);

    /// The folder "ai_attachments" in the application-data folder, created when missing; none
    /// (logged) when it cannot be made.
    static std::optional<QString> _getAttachmentDir();

    /// The text of all pages of a PDF, trimmed; the stream scan when the document cannot be
    /// opened or holds no text; "" when nothing was found.
    static QString extractTextFromPdf(const QByteArray& bytes);
    /// The literal strings shown by the text objects of uncompressed content streams.
    static QString _fallbackPdfTextExtraction(const QByteArray& bytes);

    /// "data:<mime type>;base64,<content>" of an attachment's bytes (read from its copy when it
    /// has none in memory); none when there are no bytes or on a failure (logged).
    static std::optional<QString> buildBase64DataUrl(const AIAttachment& attachment);
    /// The same text in UTF-8, as a request body holds it.
    static std::optional<std::string> buildBase64DataUrlUtf8(const AIAttachment& attachment);

    /// "0 B", "1023 B", "1.5 KB", "1.0 MB".
    static QString formatFileSize(qint64 bytes);

    /// The image type for a lower-case extension: png, webp and gif by name, anything else JPEG.
    static QString imageMimeType(const QString& extension);
};

} // namespace kv
