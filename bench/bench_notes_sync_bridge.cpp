// The notes store's exchange with sync over 10,000 notes in 200 folders (warm file-system cache):
// the export of every note, and an import of that same list, which changes nothing.
#include "bench_notes_tree.h"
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

using bench::NotesTree;

QByteArray syncNoteBody(int n) {
    return QStringLiteral("# 标题 %1\n\n正文，一段普通长度的笔记内容。\n- [ ] 待办\n").arg(n).toUtf8();
}

// Scans the tree, reads every note as UTF-8 and builds the records, then appends the deletion
// records.
void BM_ExportSyncNotes10k(benchmark::State& state) {
    NotesTree tree(200, 50, syncNoteBody);
    qsizetype count = 0;
    for (auto _ : state)
        count = waitForTask(tree.md->exportSyncNotes()).size();
    state.counters["notes"] = static_cast<double>(count);
}
BENCHMARK(BM_ExportSyncNotes10k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The server's list equals the local one: the import reads the local side (an export), compares
// every record, writes nothing, saves the records and rescans the tree.
void BM_ImportSyncNotesUnchanged10k(benchmark::State& state) {
    NotesTree tree(200, 50, syncNoteBody);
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
