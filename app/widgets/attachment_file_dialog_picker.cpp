#include "attachment_file_dialog_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace kv {

QCoro::Task<std::optional<AttachmentFilePicker::PickedFile>>
AttachmentFileDialogPicker::pickFile(Request request) {
    QStringList patterns;
    for (const QString& ext : request.extensions)
        patterns << QStringLiteral("*.") + ext;
    const QString filter = QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(QLatin1Char(' ')));
    QWidget* parent = m_parent ? m_parent : QApplication::activeWindow();
    const QString path = QFileDialog::getOpenFileName(parent, QString(), m_folder ? m_folder() : QString(), filter);
    if (path.isEmpty()) co_return std::nullopt;
    // The content is read from the path, on a worker, by the attachment service.
    co_return PickedFile{QFileInfo(path).fileName(), path, std::nullopt};
}

} // namespace kv
