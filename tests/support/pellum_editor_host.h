#pragma once

#include "plugins/markdown/core/markdown_insert_texts.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>

namespace kv::test {

/// Stands in for the notes pane hosting the block editor: it opens the editor on a note text,
/// keeps every emitted markdown as the note's content (passing it back as the pane does), records
/// what is sent to the AI, owns the two undo flags, and answers the insert actions that need
/// nothing outside the editor the way the pane does in block mode. Other actions are recorded.
class PellumEditorHost {
public:
    explicit PellumEditorHost(const QString& markdown, AppStrings strings = AppStrings::english())
        : content(markdown), strings(strings) {
        state = std::make_unique<PellumBlockEditorState>();
        state->start(params());
        QObject::connect(state.get(), &PellumBlockEditorState::snackBarRequested,
                         [this](const QString& text, int ms) {
                             snackBars.append({text, ms});
                         });
    }

    PellumBlockEditor params() {
        PellumBlockEditor p;
        p.markdown = content;
        p.strings = strings;
        p.onChanged = [this](const QString& md) {
            changes.append(md);
            content = md;
        };
        p.onInsertAction = [this](PellumInsertAction a) { handleInsertAction(a); };
        p.onSendToAi = [this](const QString& md) { sentToAi.append(md); };
        p.canUndo = &canUndo;
        p.canRedo = &canRedo;
        return p;
    }

    /// The pane re-renders with its current content (after a change, or a new note).
    void rerender() { state->update(params()); }
    void open(const QString& markdown) {
        content = markdown;
        rerender();
    }

    void handleInsertAction(PellumInsertAction a) {
        using A = PellumInsertAction;
        const int i = int(a);
        if (i <= int(A::quote) || a == A::codeBlock) {
            static const MarkdownBlockKind kinds[] = {
                MarkdownBlockKind::paragraph, MarkdownBlockKind::h1,         MarkdownBlockKind::h2,
                MarkdownBlockKind::h3,        MarkdownBlockKind::bulletList, MarkdownBlockKind::numberedList,
                MarkdownBlockKind::todo,      MarkdownBlockKind::quote};
            state->convertFocusedBlock(a == A::codeBlock ? MarkdownBlockKind::codeBlock : kinds[i]);
        } else if (a == A::divider) {
            state->insertDividerBlock();
        } else if (a == A::table) {
            state->insertMarkdownSnippet(insert_texts::tableText(strings.isZh()));
        } else if (a == A::link) {
            state->applyInlineStyle(strings.isZh() ? QStringLiteral("链接") : QStringLiteral("Link"),
                                    QStringLiteral("["), QStringLiteral("](url)"));
        } else {
            otherActions.append(a);
        }
        insertActions.append(a);
        rerender();
    }

    /// Lets the deferred caret placement and focus requests run.
    static void settle() { QCoreApplication::processEvents(); }

    QString content;
    AppStrings strings;
    BoolNotifier canUndo{false};
    BoolNotifier canRedo{false};
    QStringList changes;
    QStringList sentToAi;
    QList<PellumInsertAction> insertActions;
    QList<PellumInsertAction> otherActions;
    QList<std::pair<QString, int>> snackBars;
    std::unique_ptr<PellumBlockEditorState> state;
};

} // namespace kv::test
