#pragma once

// A notes folder of `folders` × `notesPerFolder` notes with its own container, for the benchmarks
// of the notes store and of the programs that read it.

#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "services/secure_storage_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace kv::bench {

struct NotesTree {
    QTemporaryDir dir;
    ProviderContainer container;
    MarkdownNotifier* md = nullptr;
    /// `body(n)` is the text of the n-th note of each folder.
    NotesTree(
        int folders, int notesPerFolder,
        const std::function<QByteArray(int)>& body = [](int) { return QByteArray("# 标题\n\n正文"); }) {
        for (int f = 0; f < folders; ++f) {
            const QString folder = dir.filePath(QStringLiteral("文件夹 %1").arg(f));
            QDir().mkpath(folder);
            for (int n = 0; n < notesPerFolder; ++n) {
                QFile file(folder + QStringLiteral("/笔记 %1.md").arg(n));
                if (file.open(QIODevice::WriteOnly)) file.write(body(n));
            }
        }
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        container.overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(dir.path()));
        container.overrideWithValue(secureStorageProvider, std::make_unique<SecureStorageService>(
                                                               dir.path(), QStringLiteral("bench")));
        md = &container.read(markdownProvider);
        waitForTask(md->ensureInitialized());
    }
};

} // namespace kv::bench
