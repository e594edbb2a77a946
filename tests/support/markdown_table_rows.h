#pragma once

// What the markdown view draws of its tables: for tests that walk a long table on screen.

#include "plugins/markdown/widgets/kalmo_markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace kv::test {

/// The table rows in the built text segments under `root`, in order: each row's first cell text.
/// With `viewport`, only the rows drawn on screen inside it (segments shown, row within its rect).
inline QStringList markdownTableRows(QWidget* root, QWidget* viewport = nullptr) {
    QStringList rows;
    QList<MarkdownTextSegment*> segments = root->findChildren<MarkdownTextSegment*>();
    std::sort(segments.begin(), segments.end(), [root](QWidget* a, QWidget* b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    for (MarkdownTextSegment* segment : std::as_const(segments)) {
        if (viewport && !segment->isVisible()) continue;
        QTextDocument* doc = segment->renderedDocument();
        for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table) continue;
            for (int r = 0; r < table->rows(); ++r) {
                const QTextTableCell cell = table->cellAt(r, 0);
                if (viewport) {
                    QRectF box = doc->documentLayout()->blockBoundingRect(cell.firstCursorPosition().block());
                    const QPoint at = segment->viewport()->mapTo(viewport, box.topLeft().toPoint());
                    if (!viewport->rect().intersects(QRect(at, box.size().toSize()))) continue;
                }
                QTextCursor c = cell.firstCursorPosition();
                c.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
                rows << c.selectedText();
            }
        }
    }
    return rows;
}

} // namespace kv::test
