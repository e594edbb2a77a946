#include "markdown_provider.h"

#include "providers/workspace_provider.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv {

MarkdownNotifier::MarkdownNotifier(Ref ref) : m_ref(ref) {}

QCoro::Task<> MarkdownNotifier::ensureInitialized() {
    if (m_initialized) co_return;
    m_initialized = true;
    try {
        QString root;
        const auto workspace = m_ref.read(workspaceProvider).state();
        if (workspace && !workspace->isEmpty() && QFileInfo(*workspace).isDir()) {
            root = *workspace;
        } else {
            const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            root = QDir(docs).filePath(QStringLiteral("KalmoNotes"));
            if (!QDir().mkpath(root)) throw std::runtime_error("cannot create " + root.toStdString());
        }
        MarkdownState s = state();
        s.vaultPath = root;
        setState(std::move(s));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error initializing native notes directory: ") + e.what();
    }
    co_await loadFiles();
}

QCoro::Task<> MarkdownNotifier::loadFiles() {
    MarkdownState s = state();
    s.files.clear();
    if (s.vaultPath) {
        const QDir root(*s.vaultPath);
        QDirIterator it(*s.vaultPath, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            s.files.append({info.absoluteFilePath(), info.lastModified(),
                            root.relativeFilePath(info.absoluteFilePath())});
        }
    }
    setState(std::move(s));
    co_return;
}

void MarkdownNotifier::setActiveFile(const NoteFile& file, bool focusTitle) {
    QFile f(file.path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
    MarkdownState s = state();
    s.activeFile = file;
    s.activeContent = QString::fromUtf8(f.readAll());
    if (focusTitle) ++s.titleFocusRequestId;
    setState(std::move(s));
}

void MarkdownNotifier::clearActiveFile() {
    MarkdownState s = state();
    s.activeFile.reset();
    s.activeContent.clear();
    setState(std::move(s));
}

} // namespace kv
