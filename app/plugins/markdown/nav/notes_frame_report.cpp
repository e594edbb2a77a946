/*
 * Prints start-up benchmark lines to the standard error when the notes tree first shows rows and,
 * if the environment names a note, when that note's text is first painted. reportNotesFrames arms
 * a first-frame watch on the tree's viewport, and its follow-up taps the note's row through
 * tapNote. An application-wide event filter then waits for a paint of that note's text, writes one
 * line and deletes itself.
 */
#include "notes_frame_report.h"

#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/nav/markdown_nav_tree_view.h"
#include "platform/provider_container.h"
#include "providers/markdown_provider.h"
#include "widgets/first_frame_report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>

namespace kv {

namespace {

void writeLine(const QByteArray& line) {
    std::fputs(line.constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

/// Whether painting `w` draws some of the note's text in the notes pane's body: a block of the
/// block editor, or the viewport of a text field (the read view's pieces, the source editor, the
/// block being edited) that holds text.
bool drawsNoteText(QWidget* w) {
    bool text = w->objectName().startsWith(QLatin1String("pellum_block_preview_"));
    if (!text) {
        QWidget* field = w->parentWidget();
        if (auto* edit = qobject_cast<QTextEdit*>(field); edit && edit->viewport() == w)
            text = !edit->document()->isEmpty();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field); plain && plain->viewport() == w)
            text = !plain->document()->isEmpty();
    }
    if (!text || !w->isVisible()) return false;
    // Climbs to the notes pane's body, so that a text field or block preview elsewhere in the
    // application does not count.
    for (QWidget* up = w; up; up = up->parentWidget())
        if (up->objectName() == QLatin1String("markdown_body")) return true;
    return false;
}

/// Watches every paint for the first one of the opened note's text.
class NoteTextDrawn : public QObject {
public:
    NoteTextDrawn(ProviderContainer& container, QString path)
        : m_container(container), m_path(std::move(path)) {
        m_clock.start();
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // This runs for each event of the application until the first match, so the cheap tests
        // come first. No path swallows an event.
        if (m_done || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        const auto& active = m_container.read(markdownProvider).state().activeFile;
        if (!active || active->path != m_path || !drawsNoteText(static_cast<QWidget*>(watched))) return false;
        m_done = true;
        const QByteArray line =
            "kalmo_vessa: note text drawn " + QByteArray::number(double(m_clock.nsecsElapsed()) / 1e6, 'f', 1);
        qApp->removeEventFilter(this);
        // The filter sees the paint before the widget does, so writing waits for the event loop to
        // come round again. The deletion waits too, as the object cannot go while its own filter
        // is running.
        QTimer::singleShot(0, this, [this, line] {
            writeLine(line);
            deleteLater();
        });
        return false;
    }

private:
    ProviderContainer& m_container;
    QString m_path;
    QElapsedTimer m_clock;
    bool m_done = false;
};

void tapNote(MarkdownNavTreeView* tree, ProviderContainer& container, const QString& relativePath) {
    // Cleaned because the filter compares it as text with the active file's path: "/v" and
    // "a/../b.md" give "/v/b.md".
    const QString path = QDir::cleanPath(
        QDir(container.read(markdownProvider).state().vaultPath.value_or(QString())).filePath(relativePath));
    const QModelIndex index = tree->navModel()->indexForPath(path);
    if (!index.isValid()) {
        writeLine("kalmo_vessa: note not found");
        return;
    }
    // Installed before the tap, so that the clock covers the tap's own work and a paint made
    // during it is seen.
    new NoteTextDrawn(container, path);
    tree->setCurrentIndex(index);
    emit tree->itemTapped(index);
}

} // namespace

void reportNotesFrames(MarkdownNavTreeView* tree, ProviderContainer& container) {
    static bool watching = false;
    const QString open = qEnvironmentVariable("KALMO_VESSA_OPEN_NOTE");
    // Only the first call that asks for a report goes on; later trees are not watched.
    if (watching || (open.isEmpty() && !frameReportRequested("KALMO_VESSA_REPORT_NOTES_TREE"))) return;
    watching = true;
    QPointer<MarkdownNavTreeView> view(tree);
    ProviderContainer* c = &container;
    reportFirstFrame(
        tree->viewport(),
        [view, c] {
            return view && view->isVisible() && !c->read(markdownProvider).state().isLoading &&
                   view->model()->rowCount() > 0;
        },
        [] { return QByteArrayLiteral("kalmo_vessa: notes tree drawn"); },
        [view, c, open] {
            if (!open.isEmpty() && view) tapNote(view, *c, open);
        });
}

} // namespace kv
