#pragma once

#include "platform/atomic_write.h"

#include <QFileInfo>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kv {

/// A file operation that failed in a way the person must hear about. `what()` is the log's text
/// (it holds the full path and the system's reason); the screens say what went wrong in the
/// person's language and name the file by its name only.
class FileFailure : public std::runtime_error {
public:
    enum class Kind {
        read,           ///< the file could not be read
        write,          ///< the file could not be written
        diskFull,       ///< the file could not be written: the disk is full
        keyUnusable,    ///< the storage key cannot be used; the data files are left untouched
        notText,        ///< the file is not UTF-8 text
        notSetAside,    ///< unreadable, and it could not be moved out of the way either
        readOnly,       ///< the file could not be written: its place is read-only
        noPermission,   ///< the system refused access to the file or its folder
        folderInTheWay, ///< a folder stands where the file should be
        nameTooLong,    ///< the file's name is longer than the file system lets a name be
    };
    FileFailure(Kind kind, const QString& path, const QString& logText)
        : std::runtime_error(logText.toStdString()), m_kind(kind), m_path(path) {}

    /// A failed `writeFileAtomically` of `path`.
    static FileFailure ofWrite(const QString& path, const AtomicWriteResult& result) {
        return FileFailure(writeKind(result), path, result.reason);
    }
    static Kind writeKind(const AtomicWriteResult& result) {
        if (result.diskFull()) return Kind::diskFull;
        return kindOfError(result.error).value_or(Kind::write);
    }
    /// A failed read of `path`.
    static Kind readKind(const QString& path) {
        return QFileInfo(path).isDir() ? Kind::folderInTheWay : Kind::read;
    }
    /// The kind a system error number names, when it names one more precisely than "write".
    static std::optional<Kind> kindOfError(int error);
    /// What a failure that threw `error` says: its own kind when it is a FileFailure.
    static Kind writeKindOf(const std::exception& error) {
        const auto* failure = dynamic_cast<const FileFailure*>(&error);
        return failure ? failure->kind() : Kind::write;
    }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    QString fileName() const { return QFileInfo(m_path).fileName(); }

private:
    Kind m_kind;
    QString m_path;
};

} // namespace kv
