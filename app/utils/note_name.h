#pragma once

#include <QString>
#include <QStringView>
#include <stdexcept>

namespace kv {

/// The one rule for names that become note or folder files, whoever makes them (rename, new
/// note, new folder, the daily note, import, incoming files, the assistant's tools).
class NoteName {
public:
    /// True when `name` holds a control character (U+0000–U+001F or U+007F). Such a name is
    /// refused, not repaired: the file system cuts a path at a NUL, so the file would land under
    /// another note's name.
    static bool hasControlCharacter(QStringView name);

    /// `name` with \ / : * ? " < > | replaced by "_", trimmed, and each leading dot replaced by
    /// "_": the tree skips dot files, so a name such as ".plan" or ".." would hide the note.
    static QString clean(const QString& name);

    /// Whether `fileName` (a name with its extension, no folder) is longer than the file system
    /// of `folder` lets a name be (255 bytes on most systems, about 85 Chinese characters).
    static bool tooLongForFileName(const QString& folder, const QString& fileName);

    /// `base` cut at its end, a whole character at a time, until `base + tail` is a name the file
    /// system of `folder` takes (`tooLongForFileName`); one character of `base` stays at least.
    /// `tail` is what follows the base in the name (a suffix, room for a counter, the extension).
    static QString fitBase(const QString& folder, QString base, const QString& tail);
};

/// A name refused because it holds a control character; the message is the person's text.
class InvalidNoteNameError : public std::runtime_error {
public:
    explicit InvalidNoteNameError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

/// A name refused because it is longer than a file name may be; the message is the person's text.
class NoteNameTooLongError : public InvalidNoteNameError {
public:
    using InvalidNoteNameError::InvalidNoteNameError;
};

} // namespace kv
