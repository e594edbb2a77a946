#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace kv {

/// A picked image file that could not be read; the text says why.
class ImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What came of picking an image.
struct ImagePick {
    enum class Outcome { cancelled, picked, tooLarge };
    Outcome outcome = Outcome::cancelled;
    QByteArray bytes; ///< the whole file when picked
    qint64 size = 0;  ///< the file's size in bytes (cancelled: 0)
};

/// Opens the platform's open-file dialog for one image file and reads the chosen file whole. With
/// `maxBytes` >= 0 a larger file is reported as too large before anything is read. Throws
/// `ImageReadError` when the file cannot be read. The dialog opens in `folder` (empty: its own
/// choice).
ImagePick pickImageBytes(QWidget* parent, qint64 maxBytes = -1, const QString& folder = {});

/// The dialog `pickImageBytes` opens: the chosen path, or none when cancelled. Tests replace it.
using ImageFileChooser = std::function<std::optional<QString>(QWidget* parent)>;
/// Replaces the chooser; an empty function restores the platform dialog.
void setImageFileChooser(ImageFileChooser chooser);

} // namespace kv
