#pragma once

#include "platform/provider_container.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// One note file.
struct NoteFile {
    QString path; ///< absolute
    QDateTime modified;
    QString relativePath; ///< relative to the notes root
    bool operator==(const NoteFile&) const = default;
};

/// The notes store's state, as far as the application frame reads it.
struct MarkdownState {
    std::optional<QString> vaultPath; ///< the notes root; absent before the first scan
    QList<NoteFile> files;
    std::optional<NoteFile> activeFile; ///< the open note
    QString activeContent;              ///< the open note's text
    /// Raised by one whenever a note is opened with its title to be focused.
    int titleFocusRequestId = 0;
};

/// The notes store. Until the notes workspace is built it only finds the notes root, lists the
/// ".md" files under it and tracks the open note.
class MarkdownNotifier : public StateNotifier<MarkdownState> {
    Q_OBJECT
public:
    explicit MarkdownNotifier(Ref ref);

    /// Completes once the notes root is chosen and created and the first scan is done; at once
    /// afterwards. Never throws: a failure is logged.
    QCoro::Task<> ensureInitialized();
    /// Rescans the notes root and publishes the file list; a failure is logged.
    QCoro::Task<> loadFiles();
    /// Opens `file` when it exists (and raises `titleFocusRequestId` when `focusTitle`); else
    /// nothing changes.
    void setActiveFile(const NoteFile& file, bool focusTitle = false);
    void clearActiveFile();

private:
    Ref m_ref;
    bool m_initialized = false;
};

inline const Provider<MarkdownNotifier> markdownProvider{
    "markdownProvider", [](Ref& ref) { return std::make_unique<MarkdownNotifier>(ref); }};

} // namespace kv
