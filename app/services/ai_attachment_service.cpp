/*
 * Turns a picked file into a chat attachment, and an attachment's content into a base64 data URL.
 * Both kinds of pick run through one coroutine: it awaits the dialog, then hands the file to an
 * image or document builder on a worker. The builder reads the bytes, extracts text where needed
 * and stores a copy named after a fresh id. Helpers report trouble by throwing, and the coroutine
 * turns that into a log line and an empty answer. What lasts between calls is set up once on first
 * use: the PDF reader's entry, the scan patterns and the extension lists.
 */
#include "services/ai_attachment_service.h"

#include "platform/atomic_write.h"
#include "platform/worker.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "platform/module_loader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

namespace kv {

namespace {

// The message is carried as UTF-8, which `errorText` decodes again, so a path with non-ASCII
// characters reaches the log intact.
std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

/// The PDF text reader's entry (`kv_pdf_text`, app/modules/pdf_text.cpp): the text of a
/// document's pages, 0 or 1 (cannot be opened) or 2 (locked).
using PdfTextEntry = int (*)(const QByteArray* pdf, QString* text);

/// The reader, loaded on first use from the program's data folder; null when it cannot be loaded.
PdfTextEntry pdfTextEntry() {
    // Initialised once, even when several workers get here together. A failed load is kept as
    // well: the null stays until the program restarts, and the warning is logged a single time.
    static const PdfTextEntry entry = []() -> PdfTextEntry {
        QString error;
        const auto read =
            reinterpret_cast<PdfTextEntry>(loadModuleEntry(QStringLiteral("pdf_text.so"), "kv_pdf_text", &error));
        if (!read) qWarning().noquote() << "[AiAttachmentService] Cannot load the PDF reader:" << error;
        return read;
    }();
    return entry;
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

/// The lower-cased extension of a file name without its dot; "" when it has none (a leading dot
/// alone does not start an extension).
QString extensionOf(const QString& fileName) {
    // Both separators count, whatever the platform. With neither present both searches give -1, so
    // `mid(0)` keeps the whole name; "C:\pics\a.PNG" becomes "a.PNG" and ends as "png".
    const QString base = fileName.mid(qMax(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\')) + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0): ".bashrc" gives "", while "a.tar.gz" gives "gz".
    if (dot <= 0) return {};
    return base.mid(dot + 1).toLower();
}

/// The picked file's content: what the dialog handed over, else the file at its path, else none.
std::optional<QByteArray> readPicked(const AttachmentFilePicker::PickedFile& file) {
    // Content from the dialog wins over the path even when it is empty; the builders then turn
    // empty content into no attachment.
    if (file.bytes) return file.bytes;
    if (!file.path) return std::nullopt;
    QFile f(*file.path);
    if (!f.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("Cannot read %1: %2").arg(*file.path, f.errorString()));
    QByteArray bytes = f.readAll();
    // `readAll` returns whatever it got before an error, so without this check a partly read file
    // would be attached as if complete.
    if (f.error() != QFileDevice::NoError)
        throw failure(QStringLiteral("Cannot read %1: %2").arg(*file.path, f.errorString()));
    return bytes;
}

/// Writes the copy into the attachment folder and answers its path; without a folder, the picked
/// file's own path.
std::optional<QString> storeCopy(const QString& id, const QString& extension, const QByteArray& bytes,
                                 const AttachmentFilePicker::PickedFile& file) {
    const std::optional<QString> dir = AiAttachmentService::_getAttachmentDir();
    // A missing folder does not fail the pick: the attachment then points at the original file, or
    // at nothing when the dialog gave no path.
    if (!dir) return file.path;
    // Named by the id rather than the picked name, so two files with the same name do not
    // overwrite each other.
    const QString path = QDir(*dir).filePath(id + u'.' + extension);
    const AtomicWriteResult written = writeFileAtomically(path, bytes);
    // Unlike a missing folder, a failed write ends the whole pick.
    if (!written.ok()) throw failure(written.reason);
    return path;
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

/// The attachment of a picked image; none when it has no content. Runs on a worker.
std::optional<AIAttachment> buildImageAttachment(const AttachmentFilePicker::PickedFile& file) {
    const std::optional<QByteArray> bytes = readPicked(file);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    QString extension = extensionOf(file.name);
    // Matches the fallback of `imageMimeType`, so a name without an extension is stored as ".jpg"
    // and labelled image/jpeg.
    if (extension.isEmpty()) extension = QStringLiteral("jpg");
    AIAttachment a;
    // The id must be set before `storeCopy`, which names the copy after it.
    a.id = newId();
    a.type = AIAttachmentType::image;
    a.name = file.name;
    a.mimeType = AiAttachmentService::imageMimeType(extension);
    a.sizeBytes = bytes->size();
    a.localPath = storeCopy(a.id, extension, *bytes, file);
    // Kept in memory too, so building the data URL needs no second read of the file.
    a.bytes = bytes;
    return a;
}

/// The attachment of a picked document with its text; none when it has no content. Runs on a
/// worker.
std::optional<AIAttachment> buildDocumentAttachment(const AttachmentFilePicker::PickedFile& file) {
    const std::optional<QByteArray> bytes = readPicked(file);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    const QString extension = extensionOf(file.name);
    const bool pdf = extension == u"pdf";
    QString text;
    if (pdf) {
        text = AiAttachmentService::extractTextFromPdf(*bytes);
        // A PDF without readable text still gets a non-empty extracted text: a note that it seems
        // to be a scan and should be sent as a picture.
        if (text.isEmpty())
            text =
                QStringLiteral("[提示: 该 PDF 为纯图片扫描版或未检测到可选文字，若需识别请截图后发送图片]");
    } else {
        // Malformed sequences become U+FFFD.
        text = QString::fromUtf8(*bytes);
    }
    AIAttachment a;
    // The limit counts UTF-16 units of the text, not bytes of the file. Text exactly at the limit
    // is kept whole and not marked; `sizeBytes`, `bytes` and the stored copy describe the full
    // file either way.
    if (text.size() > AIAttachment::kMaxExtractedLength) {
        text.truncate(AIAttachment::kMaxExtractedLength);
        a.isTruncated = true;
    }
    a.id = newId();
    a.type = pdf ? AIAttachmentType::pdf : AIAttachmentType::document;
    a.name = file.name;
    a.mimeType = pdf ? QStringLiteral("application/pdf") : QStringLiteral("text/plain");
    a.sizeBytes = bytes->size();
    a.localPath = storeCopy(a.id, extension, *bytes, file);
    a.extractedText = text;
    a.bytes = bytes;
    return a;
}

using Builder = std::optional<AIAttachment> (*)(const AttachmentFilePicker::PickedFile&);

// The request is taken by value so that the coroutine owns it across its suspensions. `dialog` and
// `operation` are kept as bare pointers and must stay valid until the task ends; the callers pass
// string literals for `operation`.
QCoro::Task<std::optional<AIAttachment>> pick(AttachmentFilePicker* dialog, AttachmentFilePicker::Request request,
                                              Builder build, const char* operation) {
    try {
        // Thrown inside the try block so that a missing dialog is logged like other failures.
        if (!dialog) throw std::runtime_error("no file dialog is installed");
        auto question = dialog->pickFile(std::move(request));
        const std::optional<AttachmentFilePicker::PickedFile> picked = co_await question;
        // Cancelling is not a failure, so nothing is logged.
        if (!picked) co_return std::nullopt;
        // The worker gets its own copy of the picked file and shares nothing with this coroutine's
        // locals.
        auto work = runOnWorker([file = *picked, build] { return build(file); });
        std::optional<AIAttachment> attachment = co_await work;
        co_return attachment;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[AiAttachmentService] %1 error: %2")
                                    .arg(QString::fromLatin1(operation), errorText(e));
    }
    co_return std::nullopt;
}

} // namespace

const QStringList& AiAttachmentService::imageExtensions() {
    // These only fill the dialog's filter; the builder does not check the extension against them
    // again.
    static const QStringList list{"png", "jpg", "jpeg", "webp", "gif", "bmp", "heic"};
    return list;
}

const QStringList& AiAttachmentService::documentExtensions() {
    static const QStringList list{"pdf", "txt", "md", "json", "csv", "yaml",
                                  "xml", "log", "py", "js",   "ts",  "html"};
    return list;
}

QCoro::Task<std::optional<AIAttachment>> AiAttachmentService::pickImage(AttachmentFilePicker* dialog) {
    return pick(dialog, {QStringLiteral("Images"), imageExtensions()}, &buildImageAttachment, "pickImage");
}

QCoro::Task<std::optional<AIAttachment>> AiAttachmentService::pickDocument(AttachmentFilePicker* dialog) {
    return pick(dialog, {QStringLiteral("Documents"), documentExtensions()}, &buildDocumentAttachment,
                "pickDocument");
}

std::optional<QString> AiAttachmentService::_getAttachmentDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        qWarning().noquote()
            << "[AiAttachmentService] Error creating attachment dir: no application-data folder";
        return std::nullopt;
    }
    const QString dir = QDir(base).filePath(QStringLiteral("ai_attachments"));
    // `mkpath` also succeeds when the folder already exists, so this can run for each stored copy.
    if (!QDir().mkpath(dir)) {
        qWarning().noquote() << "[AiAttachmentService] Error creating attachment dir: cannot create " + dir;
        return std::nullopt;
    }
    return dir;
}

QString AiAttachmentService::extractTextFromPdf(const QByteArray& bytes) {
    const PdfTextEntry read = pdfTextEntry();
    QString pages;
    // -1 lies outside the reader's own codes and marks a reader that did not load; it takes the
    // same path to the stream scan as codes 1 and 2.
    const int status = read ? read(&bytes, &pages) : -1;
    if (status != 0) {
        qDebug().noquote() << "[AiAttachmentService] PDF text extraction failed:"
                           << (status == 2   ? "the document is locked"
                               : status == 1 ? "the document cannot be opened"
                                             : "the PDF reader could not be loaded");
        return _fallbackPdfTextExtraction(bytes);
    }
    // Trimmed before the test, so pages holding only whitespace count as no text and go on to the
    // scan.
    const QString text = js::trim(pages);
    if (!text.isEmpty()) return text;
    return _fallbackPdfTextExtraction(bytes);
}

QString AiAttachmentService::_fallbackPdfTextExtraction(const QByteArray& bytes) {
    try {
        // Takes the shortest stretch between BT and ET. In "BT /F1 12 Tf (Hello) Tj ET" the body
        // is "/F1 12 Tf (Hello) Tj", and the second pattern takes "Hello" from it because a show
        // operator follows the bracket.
        static const js::Regex textObject = js::regex(QStringLiteral("BT\\s+([\\s\\S]*?)\\s+ET"));
        static const js::Regex shownString = js::regex(QStringLiteral("\\((.*?)\\)\\s*(?:Tj|'|\"|\\bTJ\\b)"));
        // Latin-1 maps each byte to one character, so binary parts of the file neither fail to
        // decode nor swallow the bytes beside them.
        const QString content = QString::fromLatin1(bytes);
        QString out;
        for (auto objects = textObject.globalMatch(content); objects.hasNext();) {
            const QString body = objects.next().captured(1);
            for (auto strings = shownString.globalMatch(body); strings.hasNext();) {
                const QString shown = strings.next().captured(1);
                if (!js::trim(shown).isEmpty()) out += shown + u' ';
            }
            // Strings of one text object are joined by spaces, and each object ends its own line.
            out += u'\n';
        }
        return js::trim(out);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[AiAttachmentService] PDF stream scan failed:" << e.what();
        return {};
    }
}

std::optional<QString> AiAttachmentService::buildBase64DataUrl(const AIAttachment& attachment) {
    std::optional<std::string> url = buildBase64DataUrlUtf8(attachment);
    if (!url) return std::nullopt;
    return QString::fromLatin1(url->data(), qsizetype(url->size()));
}

std::optional<std::string> AiAttachmentService::buildBase64DataUrlUtf8(const AIAttachment& attachment) {
    try {
        std::optional<QByteArray> bytes = attachment.bytes;
        // The copy is read only when `bytes` is unset; bytes that are set but empty give none
        // without looking at the file. A missing copy also gives none, without a log line.
        if (!bytes && attachment.localPath && QFileInfo::exists(*attachment.localPath)) {
            QFile f(*attachment.localPath);
            if (!f.open(QIODevice::ReadOnly))
                throw failure(
                    QStringLiteral("Cannot read %1: %2").arg(*attachment.localPath, f.errorString()));
            bytes = f.readAll();
        }
        if (!bytes || bytes->isEmpty()) return std::nullopt;
        const QString mime =
            attachment.mimeType.isEmpty() ? QStringLiteral("image/jpeg") : attachment.mimeType;
        const QByteArray prefix = "data:" + mime.toUtf8() + ";base64,";
        // Encoded piece by piece straight into the text: a picture of megabytes is then held
        // once more, not four times over (encoded, widened, joined, narrowed again).
        constexpr qsizetype kPiece = 3 * 16 * 1024;
        const qsizetype size = bytes->size();
        std::string url;
        // Base64 makes four characters of every three bytes begun, so the text grows without
        // reallocating: 100 bytes need (100 + 2) / 3 * 4 = 136.
        url.reserve(size_t(prefix.size() + (size + 2) / 3 * 4));
        url.append(prefix.constData(), size_t(prefix.size()));
        // The piece size must stay a multiple of 3, or padding would land in the middle of the
        // text. 100,000 bytes go as 49,152, 49,152 and 1,696; the full pieces give 65,536
        // characters each, and only the last may end in "=".
        for (qsizetype at = 0; at < size; at += kPiece) {
            // `fromRawData` only refers to the bytes, so `bytes` must stay alive and unchanged
            // during the loop; `toBase64` returns an array of its own.
            const QByteArray piece =
                QByteArray::fromRawData(bytes->constData() + at, std::min(kPiece, size - at)).toBase64();
            url.append(piece.constData(), size_t(piece.size()));
        }
        return url;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AiAttachmentService] buildBase64DataUrl error: " + errorText(e);
        return std::nullopt;
    }
}

QString AiAttachmentService::formatFileSize(qint64 bytes) {
    // Zero and negative sizes both show as "0 B".
    if (bytes < 1) return QStringLiteral("0 B");
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    // MB is the largest unit: 2 GiB shows as "2048.0 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString AiAttachmentService::imageMimeType(const QString& extension) {
    // The comparison is case-sensitive, so "PNG" would fall through to JPEG; `extensionOf` already
    // lower-cases what the image builder passes.
    if (extension == u"png") return QStringLiteral("image/png");
    if (extension == u"webp") return QStringLiteral("image/webp");
    if (extension == u"gif") return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

} // namespace kv
