/*
 * Lets the user choose an image file and returns its bytes. The chooser yields a path or nothing;
 * pickImageBytes then opens the file, checks its size against the limit and reads it. The
 * replaceable chooser is one function shared by the whole process.
 */
#include "widgets/image_bytes_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kv {

namespace {

ImageFileChooser& chooser() {
    static ImageFileChooser c;
    return c;
}

std::optional<QString> platformChooser(QWidget* parent, const QString& folder) {
    const QString path = QFileDialog::getOpenFileName(
        parent, QString(), folder,
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp);;All files (*)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

} // namespace

void setImageFileChooser(ImageFileChooser c) {
    chooser() = std::move(c);
}

ImagePick pickImageBytes(QWidget* parent, qint64 maxBytes, const QString& folder) {
    // A replacement chooser gets only the parent; the folder reaches just the platform dialog.
    const std::optional<QString> path = chooser() ? chooser()(parent) : platformChooser(parent, folder);
    if (!path) return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw ImageReadError(file.errorString().toStdString());
    ImagePick pick;
    pick.size = file.size();
    // With maxBytes 1000 a file of 1000 bytes is read, while one of 1001 is tooLarge and keeps its
    // size but no bytes.
    if (maxBytes >= 0 && pick.size > maxBytes) {
        pick.outcome = ImagePick::Outcome::tooLarge;
        return pick;
    }
    pick.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw ImageReadError(file.errorString().toStdString());
    pick.size = pick.bytes.size();
    if (maxBytes >= 0 && pick.size > maxBytes) { // the file grew while it was read
        pick.bytes.clear();
        pick.outcome = ImagePick::Outcome::tooLarge;
        return pick;
    }
    pick.outcome = ImagePick::Outcome::picked;
    return pick;
}

} // namespace kv
