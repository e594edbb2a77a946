#pragma once

#include "providers/markdown_provider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// The outcome of one pick of text files.
struct MarkdownPickResult {
    QList<ImportedMarkdownFile> files; ///< the accepted files, in the picker's order
    int skippedCount = 0;              ///< picked files whose extension is not accepted
    bool cancelled = false;            ///< the dialog returned no file at all
};

/// The native open-file dialog behind a small interface, so that tests can pick files without a
/// window. The screens read it from the container (`markdownFilePickerProvider`).
class MarkdownFilePicker {
public:
    struct PickedFile {
        QString name;                    ///< as the picker reports it, extension included
        QUrl address;                    ///< "file:" address of a local file, when it has one
        std::optional<QByteArray> bytes; ///< what the picker read; none when it could not
    };
    virtual ~MarkdownFilePicker() = default;
    /// Shows the dialog (several files, filtered to `extensions`); nothing when cancelled. Throws
    /// when the dialog cannot be shown.
    virtual QCoro::Task<QList<PickedFile>> pickFiles(QString dialogTitle, QStringList extensions) = 0;
};

/// Import of markdown and plain-text files from anywhere on the disk: picking and decoding. The
/// notes store writes the picked texts as notes (`MarkdownNotifier::importNotes`).
class MarkdownImportService {
public:
    MarkdownImportService() = delete;

    /// "md", "markdown" and "txt", compared without case.
    static const QStringList& acceptedExtensions();

    /// Shows `picker` with `dialogTitle` and reads and decodes the accepted files. A file that
    /// cannot be read is imported with empty text. The picker's failure reaches the caller.
    static QCoro::Task<MarkdownPickResult> pickMarkdownOrTextFiles(MarkdownFilePicker& picker,
                                                                   QString dialogTitle);
    /// UTF-8 (a leading byte-order mark dropped; malformed sequences become U+FFFD), or UTF-16
    /// after its byte-order mark (a trailing odd byte dropped); CR LF and lone CR become LF.
    static QString decodeTextBytes(const QByteArray& bytes);
};

} // namespace kv
