// Delivery of exports: the save dialog, the share plugin and the private share folder, and the
// folder export's archive.
#include "platform/atomic_write.h"
#include "platform/method_channel.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"
#include "services/markdown_media_service.h"
#include "services/share_channel.h"
#include "utils/file_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>
#include <stdexcept>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kv {

namespace {

// Hands a finished export to its destination and packs a folder of notes into a ZIP archive. Bytes
// go either to the saver or into an owner-only share folder, whose file path is then sent over a
// method channel; plain text uses the same channel without a file. The archive builder filters the
// notes, gathers their texts, then the assets those texts refer to, and zips both. Hard failures
// are thrown; inside the coroutines they reach the caller when it awaits the task.
[[noreturn]] void failDelivery(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Entering a folder takes the execute bit, so the folder mode has it and the file mode below does
// not.
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QCoro::Task<std::optional<QString>> MarkdownExportService::saveBytesToFile(ExportFileSaver& saver, QByteArray bytes,
                                                                           QString dialogTitle,
                                                                           QString suggestedFileName) {
    // The bytes and names are copies in this coroutine's frame and stay alive while the saver is
    // suspended; the saver is only a reference and has to outlive the task.
    auto save = saver.saveBytesToFile(bytes, dialogTitle, suggestedFileName);
    std::optional<QString> location = co_await save;
    co_return location;
}

QString MarkdownExportService::shareFolderPath(const ShareFolderBase& shareBase) {
    // A base given by the caller wins; an absent path and an empty one are treated alike.
    QString base = shareBase.path.value_or(QString());
    if (base.isEmpty()) {
#ifdef Q_OS_LINUX
        // The per-user runtime folder: the shared temporary folder lets others read or plant files.
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
        if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    }
    if (base.isEmpty()) failDelivery(QStringLiteral("No folder for shared files"));
    const QString folder = QDir(base).filePath(QStringLiteral("kalmo_share"));
    const QFileInfo info(folder);
    // Tested before exists(), which follows links: a dangling link would otherwise look like a
    // folder still to be created.
    if (info.isSymLink()) failDelivery(QStringLiteral("The share folder is a symbolic link: ") + folder);
    if (info.exists()) {
        if (!info.isDir()) failDelivery(QStringLiteral("The share folder is not a folder: ") + folder);
#ifdef Q_OS_UNIX
        if (info.ownerId() != ::getuid())
            failDelivery(QStringLiteral("The share folder belongs to another user: ") + folder);
#endif
    } else if (!QDir().mkpath(folder)) {
        failDelivery(QStringLiteral("Cannot create the share folder: ") + folder);
    }
    // Runs for an existing folder too, so looser rights on it are narrowed at each call, and a
    // failure stops the share before a file is written.
    if (!QFile::setPermissions(folder, kOwnerOnlyFolder))
        failDelivery(QStringLiteral("Cannot make the share folder private: ") + folder);
    return folder;
}

QCoro::Task<QString> MarkdownExportService::shareFileBytes(ChannelMessenger* messenger, const ShareFolderBase& base,
                                                           QByteArray bytes, QString fileName, QString mimeType,
                                                           QString subject) {
    const QString folder = shareFolderPath(base);
    // Only the last path component is kept: "a/b.pdf" gives "b.pdf", so the file stays inside the
    // share folder. "a/" leaves an empty name, which is refused below.
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        failDelivery(QStringLiteral("Invalid file name: ") + fileName);
    const QString path = QDir(folder).filePath(name);
    const AtomicWriteResult written = writeFileAtomically(path, bytes, 0600);
    if (!written.ok()) throw FileFailure::ofWrite(path, written);
    QFile::setPermissions(path, kOwnerOnlyFile);

    QVariantMap arguments;
    // The receiver gets a path and not the bytes, so the file is left in place when the call
    // returns.
    arguments.insert(QStringLiteral("paths"), QStringList{path});
    arguments.insert(QStringLiteral("mimeTypes"), QStringList{mimeType});
    arguments.insert(QStringLiteral("subject"), subject);
    const MethodChannel channel(QString::fromLatin1(share_channel::kName), messenger);
    auto call = channel.invokeMethod(QString::fromLatin1(share_channel::kShareFiles), arguments);
    const QVariant answer = co_await call;
    co_return answer.toString();
}

QCoro::Task<QString> MarkdownExportService::sharePlainText(ChannelMessenger* messenger, QString subject,
                                                           QString text) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("text"), text);
    arguments.insert(QStringLiteral("subject"), subject);
    const MethodChannel channel(QString::fromLatin1(share_channel::kName), messenger);
    auto call = channel.invokeMethod(QString::fromLatin1(share_channel::kShareText), arguments);
    const QVariant answer = co_await call;
    co_return answer.toString();
}

QString MarkdownExportService::folderExportQuestion(bool isZh, const QString& displayName, int noteCount,
                                                    const QString& fileName, qint64 sizeBytes) {
    // Kilobytes of 1024 bytes with one decimal: 1536 bytes give "1.5".
    const QString size = QString::number(double(sizeBytes) / 1024.0, 'f', 1);
    const QString n = QString::number(noteCount);
    // The parts are joined with + and not with arg(), so a "%1" inside a folder name stays as it
    // is.
    if (isZh)
        return QStringLiteral("已准备好将「") + displayName + QStringLiteral("」下的 ") + n +
               QStringLiteral(" 篇笔记打包为 ") + fileName + QStringLiteral("（") + size +
               QStringLiteral(" KB）。");
    return QStringLiteral("Ready to export ") + n + QStringLiteral(" notes from \"") + displayName +
           QStringLiteral("\" as ") + fileName + QStringLiteral(" (") + size + QStringLiteral(" KB).");
}

QCoro::Task<std::optional<FolderArchive>>
MarkdownExportService::buildFolderArchive(QList<FolderArchiveNote> notes,
                                          std::optional<QString> folderRelativePath,
                                          std::optional<QString> folderDisplayName, bool isZh,
                                          NoteReader reader, AssetLoader loader, QDateTime now) {
    // Brings the folder to the form "a/b": "\Work\" becomes "Work", while "/" or an absent path
    // becomes empty, which selects all notes.
    QString folder = folderRelativePath.value_or(QString());
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);

    QList<FolderArchiveNote> chosen;
    for (const FolderArchiveNote& note : notes) {
        QString rel = note.relativePath.isEmpty() ? QFileInfo(note.path).fileName() : note.relativePath;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The added slash keeps the match on whole folder names: "Work" takes "Work/a.md" but not
        // "Workshop/a.md".
        if (folder.isEmpty() || rel == folder || rel.startsWith(folder + QLatin1Char('/'))) {
            FolderArchiveNote n = note;
            n.relativePath = rel;
            chosen << n;
        }
    }
    // No matching note is an ordinary outcome and gives an empty optional; only a failed archive
    // throws.
    if (chosen.isEmpty()) co_return std::nullopt;

    QMap<QString, QString> texts;
    QStringList assetIds;
    for (const FolderArchiveNote& note : chosen) {
        QString text;
        if (note.openText) {
            text = *note.openText;
        } else {
            auto read = reader(note.path);
            const std::optional<QString> content = co_await read;
            // A note for which the reader has nothing stays in the archive with an empty text.
            text = content.value_or(QString());
        }
        // Entries are relative to the exported folder: with "Work" (4 characters), "Work/a.md" is
        // cut from position 5 to "a.md".
        QString entry = note.relativePath;
        if (!folder.isEmpty() && entry.startsWith(folder + QLatin1Char('/')))
            entry = entry.mid(folder.size() + 1);
        texts.insert(entry, text);
        for (const QString& id : MarkdownMediaService::extractReferencedAssetIds(text))
            if (!assetIds.contains(id)) assetIds << id;
    }
    QMap<QString, QByteArray> assets;
    for (const QString& id : assetIds) {
        auto load = loader(id);
        const std::optional<QByteArray> bytes = co_await load;
        // Assets that are missing or empty are left out without failing the export.
        if (bytes && !bytes->isEmpty()) assets.insert(QStringLiteral(".assets/") + id, *bytes);
    }
    FolderArchive archive;
    archive.bytes = buildZipBytes(texts, assets, now);
    if (archive.bytes.isEmpty()) failDelivery(QStringLiteral("The archive could not be written"));
    archive.noteCount = int(chosen.size());
    // A name of blanks only trims to nothing and takes the default for the language.
    const QString given = folderDisplayName.value_or(QString()).trimmed();
    archive.displayName = !given.isEmpty() ? given
                          : isZh           ? QStringLiteral("KalmoVessa笔记库")
                                           : QStringLiteral("KalmoVessa-Notes");
    archive.fileName = sanitizeFileName(archive.displayName, QStringLiteral("zip"));
    co_return archive;
}

} // namespace kv
