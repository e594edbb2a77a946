// The notes store's exchange with sync over 10,000 notes in 200 folders (warm file-system cache):
// the export of every note, and an import of that same list, which changes nothing.
#include "bench_support.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "services/secure_storage_service.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

struct NotesTree {
    QTemporaryDir dir;
    ProviderContainer container;
    MarkdownNotifier* md = nullptr;
    NotesTree(int folders, int notesPerFolder) {
        for (int f = 0; f < folders; ++f) {
            const QString folder = dir.filePath(QStringLiteral("文件夹 %1").arg(f));
            QDir().mkpath(folder);
            for (int n = 0; n < notesPerFolder; ++n) {
                QFile file(folder + QStringLiteral("/笔记 %1.md").arg(n));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QStringLiteral("# 标题 %1\n\n正文，一段普通长度的笔记内容。\n- [ ] 待办\n")
                                   .arg(n)
                                   .toUtf8());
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

// Scans the tree, reads every note as UTF-8 and builds the records, then appends the deletion
// records.
void BM_ExportSyncNotes10k(benchmark::State& state) {
    NotesTree tree(200, 50);
    qsizetype count = 0;
    for (auto _ : state)
        count = waitForTask(tree.md->exportSyncNotes()).size();
    state.counters["notes"] = static_cast<double>(count);
}
BENCHMARK(BM_ExportSyncNotes10k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The server's list equals the local one: the import reads the local side (an export), compares
// every record, writes nothing, saves the records and rescans the tree.
void BM_ImportSyncNotesUnchanged10k(benchmark::State& state) {
    NotesTree tree(200, 50);
    const QList<MarkdownNote> remote = waitForTask(tree.md->exportSyncNotes());
    for (auto _ : state)
        waitForTask(tree.md->importSyncNotes(remote));
    state.counters["notes"] = static_cast<double>(remote.size());
}
BENCHMARK(BM_ImportSyncNotesUnchanged10k)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
