/*
 * Finds and deletes the temporary files that interrupted atomic writes left in the program's own
 * folders. The coroutine first collects the folders from the providers, pairing each with a rule
 * that says which real names are written there. It then hands copies of that list to a worker,
 * where the blocking scan deletes a file only if it passes every test. The start time given by the
 * caller separates old leftovers from writes that may still be going on.
 */
#include "unfinished_writes.h"

#include "platform/atomic_write.h"
#include "platform/preference_store.h"
#include "platform/worker.h"
#include "providers/ai_session_provider.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "services/markdown_media_service.h"
#include "services/secure_storage_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace kv {

QStringList removeUnfinishedWrites(const QList<UnfinishedWriteFolder>& folders, qint64 startedMs) {
    QStringList removed;
    for (const UnfinishedWriteFolder& folder : folders) {
        if (folder.path.isEmpty()) continue;
        // Hidden and system entries are listed too, since a temporary file beside a dot file has a
        // dot name itself; the link test below is needed because this filter also lets links
        // through.
        QDirIterator it(folder.path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        folder.recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            QString realName;
            if (!isAtomicWriteTempName(file.fileName(), &realName)) continue;
            if (file.isSymLink() || !file.isFile()) continue;
            // A file changed in the very millisecond of the start is kept: with startedMs 5000,
            // one stamped 4999 may go and one stamped 5000 stays.
            if (file.lastModified().toMSecsSinceEpoch() >= startedMs) continue; // a write of this run
            const QString realPath = file.absolutePath() + QLatin1Char('/') + realName;
            // The real file is looked for beside the temporary one, so in a recursive scan the
            // rule judges each subfolder by itself.
            if (!folder.writesHere(realName, QFileInfo::exists(realPath))) continue;
            if (!QFile::remove(file.filePath())) {
                qWarning().noquote() << QStringLiteral("[Storage] Cannot remove the unfinished write ") +
                                            file.filePath();
                // One file that cannot be removed does not stop the scan, and it is left out of
                // the answer.
                continue;
            }
            qInfo().noquote() << QStringLiteral("[Storage] Removed an unfinished write: ") + file.filePath();
            removed << file.filePath();
        }
    }
    return removed;
}

QCoro::Task<QStringList> removeUnfinishedWritesOf(ProviderContainer& container, qint64 startedMs) {
    auto& notes = container.read(markdownProvider);
    // The notifier can be destroyed while the coroutine is suspended below, so neither it nor the
    // container is used again until this pointer has been checked.
    QPointer<MarkdownNotifier> alive(&notes);
    {
        auto ready = notes.ensureInitialized();
        co_await ready;
    }
    if (!alive) co_return QStringList();
    QList<UnfinishedWriteFolder> folders;
    if (const std::optional<QString> vault = notes.state().vaultPath; vault && !vault->isEmpty()) {
        // A leftover of a note goes even when the note was never created, but one of "photo.png"
        // goes only while "photo.png" stands beside it.
        folders.push_back({*vault, true, [](const QString& realName, bool exists) {
                               return exists || realName.endsWith(QLatin1String(".md"), Qt::CaseInsensitive);
                           }});
        // A new picture or recording whose write was cut short has no real file yet.
        folders.push_back(
            {*vault + QLatin1Char('/') + MarkdownMediaService::assetsFolderName(), false,
             [](const QString& realName, bool) { return MarkdownMediaService::isValidAssetId(realName); }});
    }
    // The stores and the workspace's identity beside them.
    folders.push_back({container.read(secureStorageProvider).workspacePath(), false,
                       [id = SecureStorageService::workspaceIdFileName()](const QString& realName, bool) {
                           // The name is captured by value because this rule runs later, on the
                           // worker.
                           return realName.endsWith(QLatin1String(".enc")) || realName == id;
                       }});
    // The storage key and its check.
    folders.push_back({SecureStorageService::keyFolder(), false, [](const QString& realName, bool) {
                           return realName == SecureStorageService::keyFileName() ||
                                  realName == SecureStorageService::keyCheckFileName();
                       }});
    // The preferences and the conversations beside them.
    const QString preferences = container.read(sharedPreferencesProvider).filePath();
    if (!preferences.isEmpty()) {
        const QFileInfo file(preferences);
        folders.push_back(
            {file.absolutePath(), false, [name = file.fileName()](const QString& realName, bool) {
                 return realName == name || realName == AISessionNotifier::kFileName;
             }});
    }
    // The job owns its copy of the folders and their rules, so the worker touches no provider.
    auto job = runOnWorker([folders, startedMs] { return removeUnfinishedWrites(folders, startedMs); });
    QStringList removed = co_await job;
    co_return removed;
}

} // namespace kv
