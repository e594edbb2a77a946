/*
 * Shows the native open dialog and reads each chosen file whole into memory, handing back its
 * name, local URL and contents.
 */
#include "markdown_file_dialog_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kv {

QCoro::Task<QList<MarkdownFilePicker::PickedFile>>
MarkdownFileDialogPicker::pickFiles(QString dialogTitle, QStringList extensions) {
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    const QString filter = QStringLiteral("TXT / Markdown (%1)").arg(patterns.join(QLatin1Char(' ')));
    // A cancelled dialog gives an empty list, so the result is empty too.
    const QStringList paths = QFileDialog::getOpenFileNames(m_parent, dialogTitle, m_folder ? m_folder() : QString(), filter);
    QList<PickedFile> out;
    for (const QString& path : paths) {
        PickedFile file;
        file.name = QFileInfo(path).fileName();
        file.address = QUrl::fromLocalFile(path);
        QFile f(path);
        // A file that cannot be opened or read to its end still gets its entry, without bytes.
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray bytes = f.readAll();
            if (f.error() == QFileDevice::NoError) file.bytes = std::move(bytes);
        }
        out.append(std::move(file));
    }
    co_return out;
}

} // namespace kv
