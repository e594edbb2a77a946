#pragma once

#include "platform/provider_container.h"
#include "services/markdown_export_service.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;

/// The export formats of one note, in the order the dialog offers them.
enum class MarkdownExportFormat { image, pdf, markdown, html, plainText };
/// "image", "pdf", "markdown", "html", "plainText".
QString markdownExportFormatName(MarkdownExportFormat format);

/// Opens the share and export dialog for one note (its current text, unsaved edits included)
/// over `parent`, modally; completes when it closes.
QCoro::Task<> showMarkdownExportSheet(QWidget* parent, ProviderContainer& container, QString markdown,
                                      QString fileName);

/// Packs the notes of a folder (the whole notes folder when none is given) and the pictures they
/// use into a ZIP archive, asks whether to save or share it, and does so. Messages appear only
/// while `context` is shown.
QCoro::Task<> exportMarkdownFolderAsZip(QWidget* context, ProviderContainer& container,
                                        std::optional<QString> folderRelativePath = std::nullopt,
                                        std::optional<QString> folderDisplayName = std::nullopt);

/// The widget's whole content (also what is scrolled out of view) as a PNG at `pixelRatio`;
/// nothing when there is no laid-out widget or encoding fails.
std::optional<QByteArray> captureBoundaryToPngBytes(QWidget* boundary, double pixelRatio);

/// Where the exports save: the native save dialog; tests override it in their container.
extern const Provider<ExportFileSaver> exportFileSaverProvider;

} // namespace kv
