/*
 * Turns failures into sentences for the person. A system error number is first narrowed to a kind,
 * a kind gives a reason, and the reason is set into a sentence with the file's label or name.
 * Errors of other types are shown by their own message. The words themselves come from AppStrings,
 * so the code here only chooses among them.
 */
#include "utils/file_failure_text.h"

#include "core/app_strings.h"
#include "platform/error_hooks.h"

#include <cerrno>

namespace kv {

std::optional<FileFailure::Kind> FileFailure::kindOfError(int error) {
    switch (error) {
#ifdef EROFS
    // Guarded because not every platform defines this number.
    case EROFS:
        return Kind::readOnly;
#endif
    case EACCES:
    case EPERM:
        return Kind::noPermission;
    case EISDIR:
        return Kind::folderInTheWay;
    case ENAMETOOLONG:
        return Kind::nameTooLong;
    default:
        // Nothing means that the number names no special kind; writeKind then falls back to
        // Kind::write.
        return AtomicWriteResult::isDiskFullError(error) ? std::optional(Kind::diskFull) : std::nullopt;
    }
}

QString fileFailureReason(const AppStrings& strings, FileFailure::Kind kind) {
    using K = FileFailure::Kind;
    // There is no default, so compilers that check enum switches can report a kind added later.
    // Kind::write leaves the switch for the general reason below.
    switch (kind) {
    case K::read:
        return strings.fileCannotRead();
    case K::notText:
        return strings.fileNotUtf8();
    case K::notSetAside:
        return strings.fileNotSetAside();
    case K::diskFull:
        return strings.diskFull();
    case K::keyUnusable:
        return strings.storageKeyUnusable();
    case K::readOnly:
        return strings.fileReadOnly();
    case K::noPermission:
        return strings.fileNoPermission();
    case K::folderInTheWay:
        return strings.fileFolderInTheWay();
    case K::nameTooLong:
        return strings.fileNameTooLong();
    case K::write:
        break;
    }
    return strings.fileCannotWrite();
}

QString fileFailureText(const AppStrings& strings, FileFailure::Kind kind, const QString& fileName) {
    using K = FileFailure::Kind;
    // The key's message names its file and says itself that nothing was read or written.
    if (kind == K::keyUnusable) return fileFailureReason(strings, kind);
    const QString label = strings.dataFileLabel(fileName);
    // An empty label means that the strings have no special name for this file, so its own name is
    // shown.
    const QString name = label.isEmpty() ? fileName : label;
    const QString reason = fileFailureReason(strings, kind);
    if (kind == K::read || kind == K::notText) return strings.fileOpenFailed(name, reason);
    // A folder in the way stops reading and saving alike. A refused access comes from a write.
    if (kind == K::folderInTheWay) return strings.fileProblem(name, reason);
    return strings.fileSaveFailed(name, reason);
}

QString saveFailureText(const AppStrings& strings, FileFailure::Kind kind, const QString& fileName) {
    using K = FileFailure::Kind;
    if (kind == K::keyUnusable) {
        // The key's own file: found unusable before any change was made.
        if (fileName == QLatin1String("storage.key")) return strings.storageKeyUnusable();
        // Another file could not be saved because of the key: the sentence names that file and
        // gives the key as the reason.
        const QString label = strings.dataFileLabel(fileName);
        return strings.fileSaveFailed(label.isEmpty() ? fileName : label, strings.storageKeyUnusableReason());
    }
    const QString label = strings.dataFileLabel(fileName);
    return strings.fileSaveFailed(label.isEmpty() ? fileName : label, fileFailureReason(strings, kind));
}

QString personalErrorText(const AppStrings& strings, const std::exception& error) {
    // A FileFailure is caught here because its what() is the log's text with the full path.
    if (const auto* failure = dynamic_cast<const FileFailure*>(&error))
        return fileFailureText(strings, failure->kind(), failure->fileName());
    return QString::fromUtf8(error.what());
}

QString personalErrorText(const AppStrings& strings, std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so it is handled first.
    if (!error) return ErrorHooks::describe(error);
    try {
        // The type held by an exception_ptr shows only when it is rethrown; catching by reference
        // keeps it, so a FileFailure is still recognized.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return personalErrorText(strings, e);
    } catch (...) {
        return ErrorHooks::describe(error);
    }
}

} // namespace kv
