/*
 * Holds the open note as a list of typed blocks and turns typing, keys, menu choices and host
 * commands into edits of that list. A structural edit saves an undo snapshot, changes m_blocks,
 * then has emitChange write the Markdown and pass it to the host. Text from the host comes the
 * other way and either replaces the blocks or is merged into them. m_controllers keeps each
 * field's text and selection by block id and has to follow the block's text. start comes first;
 * dispose ends the view and stops queued focus work.
 */
#include "pellum_block_editor_state.h"

#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "utils/pellum_block_codec.h"
#include "utils/text_merge.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kv {

namespace {

using T = PellumBlockType;

// Undo steps kept. Only pushUndoSnapshot needs to enforce it: undo and redo move one step from one
// stack to the other, so their sum does not grow.
constexpr int kHistoryLimit = 80;

/// Paragraphs, headings, list items and quotes: the blocks Enter splits.
bool isTextType(T t) {
    switch (t) {
    case T::paragraph:
    case T::h1:
    case T::h2:
    case T::h3:
    case T::todo:
    case T::bulletList:
    case T::numberedList:
    case T::quote:
        return true;
    default:
        return false;
    }
}

// The types that Enter carries on into the next block and that keep their indent when a block is
// converted. Quotes belong here too.
bool isListType(T t) {
    return t == T::todo || t == T::bulletList || t == T::numberedList || t == T::quote;
}

/// The kind change a marker typed at the start of a block asks for. A bullet typed "- " then
/// "[ ] " (or "[x] ") becomes the to-do that "- [ ] " typed at once into a paragraph makes; the
/// bullet reads as its marker followed by its text, so the same table decides.
std::optional<PellumLiveShortcut> liveShortcutFor(T type, const QString& text) {
    if (type == T::paragraph) return PellumBlockCodec::detectLiveShortcut(text);
    if (type != T::bulletList || !text.startsWith(QLatin1Char('['))) return std::nullopt;
    auto shortcut = PellumBlockCodec::detectLiveShortcut(QStringLiteral("- ") + text);
    // Only a to-do is accepted: bullet text "[ ] milk" is tested as "- [ ] milk". Any other answer
    // is dropped, so a bullet that merely begins with "[" stays as typed.
    if (shortcut && shortcut->type == T::todo) return shortcut;
    return std::nullopt;
}

bool isBlankParagraph(const PellumBlock& b) {
    return b.type() == T::paragraph && js::trim(b.text()).isEmpty();
}

T typeForKind(MarkdownBlockKind kind) {
    switch (kind) {
    case MarkdownBlockKind::paragraph:
        return T::paragraph;
    case MarkdownBlockKind::h1:
        return T::h1;
    case MarkdownBlockKind::h2:
        return T::h2;
    case MarkdownBlockKind::h3:
        return T::h3;
    case MarkdownBlockKind::bulletList:
        return T::bulletList;
    case MarkdownBlockKind::numberedList:
        return T::numberedList;
    case MarkdownBlockKind::todo:
        return T::todo;
    case MarkdownBlockKind::quote:
        return T::quote;
    case MarkdownBlockKind::codeBlock:
        return T::codeBlock;
    }
    return T::paragraph;
}

/// Caret of a field value when its selection is collapsed, else -1.
qsizetype caretOf(const TextEditingValue& v) {
    return v.isCollapsed() ? v.selectionBase : -1;
}

} // namespace

PellumBlockEditorState::PellumBlockEditorState(QObject* parent) : QObject(parent) {}

PellumBlockEditorState::~PellumBlockEditorState() {
    dispose();
}

// The widget must be stored before parseNote runs, since that takes the ready-made parse out of
// it. The starting text counts as already emitted, so the host passing the same text back later
// causes no reload.
void PellumBlockEditorState::start(PellumBlockEditor widget) {
    m_widget = std::move(widget);
    m_mounted = true;
    m_ownCanUndo.set(false);
    m_ownCanRedo.set(false);
    m_lastEmittedMarkdown = m_widget.markdown;
    m_blocks = parseNote(m_widget.markdown, &m_source);
    syncHistoryNotifiers();
}

QList<PellumBlock> PellumBlockEditorState::parseNote(const QString& text, PellumBlockSource* source) {
    // The ready-made parse is taken out of the widget, so it is used at most once. Its blocks
    // would otherwise come back with the same ids for a later load.
    const std::shared_ptr<PellumParsedNote> ahead = std::exchange(m_widget.parsed, nullptr);
    // A parse made from other text is of no use, so the text is parsed here instead.
    if (!ahead || ahead->source.text != text) return PellumBlockCodec::parseMarkdown(text, source);
    // When someone else still holds the parse its contents are copied; as the last holder this
    // method may move them out.
    if (ahead.use_count() > 1) {
        *source = ahead->source;
        return ahead->blocks;
    }
    *source = std::move(ahead->source);
    return std::move(ahead->blocks);
}

void PellumBlockEditorState::update(PellumBlockEditor widget) {
    const QString previous = m_widget.markdown;
    m_widget = std::move(widget);
    if (m_widget.markdown == previous) return;
    // Text equal to the last one emitted is the editor's own change coming back. Reloading it
    // would lose the caret and the history after each keystroke the host echoes.
    if (m_widget.markdown != m_lastEmittedMarkdown) replaceFromExternalMarkdown(m_widget.markdown);
}

// Another note is always loaded afresh, even when its text is the same, because focus, selection
// and history belong to the note before it. The same note is merged, which keeps the caret where
// possible.
void PellumBlockEditorState::showNote(PellumBlockEditor widget, bool sameNote) {
    m_widget = std::move(widget);
    if (!sameNote)
        replaceFromExternalMarkdown(m_widget.markdown);
    else if (m_widget.markdown != m_lastEmittedMarkdown)
        mergeFromExternalMarkdown(m_widget.markdown);
}

// Runs once however often it is called, so an explicit call followed by the destructor does no
// harm. Clearing m_mounted makes callbacks still queued by afterNextFrame do nothing.
void PellumBlockEditorState::dispose() {
    if (!m_mounted) return;
    m_mounted = false;
    m_controllers.clear();
    m_focusNodes.clear();
    m_primaryFocus.reset();
}

// Loads the text as a new note: the old ids mean nothing to the new blocks, so the carets, focus,
// selection, slash menu and history tied to them all go. Nothing is emitted, since the text came
// from the host.
void PellumBlockEditorState::replaceFromExternalMarkdown(const QString& text) {
    m_lastEmittedMarkdown = text;
    disposeUnusedBlockResources({});
    m_blocks = parseNote(text, &m_source);
    m_focusedBlockId.reset();
    m_hoveredBlockId.reset();
    m_selectedBlockIds.clear();
    m_slashMatch.reset();
    m_slashBlockId.reset();
    m_undoStack.clear();
    m_redoStack.clear();
    syncHistoryNotifiers();
    render();
}

namespace {

/// How much of the two texts' start and end they share: how alike two versions of a block are.
qsizetype sharedEnds(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype p = 0;
    while (p < n && a.at(p) == b.at(p))
        ++p;
    qsizetype q = 0;
    // The limit n - p keeps characters already counted from the front out of the count from the
    // back: "aa" against "aaa" gives 2 + 0. "hello world" against "hello big world" gives 6 + 5 =
    // 11.
    while (q < n - p && a.at(a.size() - 1 - q) == b.at(b.size() - 1 - q))
        ++q;
    return p + q;
}

/// Two blocks hold the same (their ids aside).
bool sameContent(const PellumBlock& a, const PellumBlock& b) {
    return a.type() == b.type() && a.text() == b.text() && a.checked() == b.checked() &&
           a.indent() == b.indent() && a.language() == b.language() && a.imageUrl() == b.imageUrl() &&
           a.imageAlt() == b.imageAlt();
}

} // namespace

// Brings in a text changed elsewhere while the person keeps editing. Equal blocks at both ends
// pass their ids to the new parse, the focused block is then looked for in the changed middle, and
// only after that are the lists swapped and the per-block state tidied by id. An id that survives
// keeps its field, selection and hover.
void PellumBlockEditorState::mergeFromExternalMarkdown(const QString& text) {
    m_lastEmittedMarkdown = text;
    PellumBlockSource source;
    QList<PellumBlock> next = PellumBlockCodec::parseMarkdown(text, &source);
    // The blocks standing unchanged before and after what changed keep their ids, in the list and
    // in the parse's record (renamed before the record is looked into, so its index is built
    // from these ids).
    const auto keepId = [&next, &source](qsizetype k, const QString& id) {
        // The record lists the blocks as parsed, in the same order (none for an empty note).
        if (k < source.blocks.size() && source.blocks.at(k).id() == next.at(k).id())
            source.blocks[k] = source.blocks.at(k).copyWith({.id = id});
        next[k] = next.at(k).copyWith({.id = id});
    };
    const qsizetype oldCount = m_blocks.size();
    const qsizetype newCount = next.size();
    qsizetype head = 0;
    // With old blocks A B C D and new blocks A X C D, head stops at 1 and tail at 2, so only B
    // against X is left as changed.
    while (head < oldCount && head < newCount && sameContent(m_blocks.at(head), next.at(head))) {
        keepId(head, m_blocks.at(head).id());
        ++head;
    }
    qsizetype tail = 0;
    // Blocks matched from the front are left out of the count, so none is matched twice: for old
    // [A] and new [A, A], head is 1, tail is 0 and the second A is new.
    while (tail < oldCount - head && tail < newCount - head &&
           sameContent(m_blocks.at(oldCount - 1 - tail), next.at(newCount - 1 - tail))) {
        keepId(newCount - 1 - tail, m_blocks.at(oldCount - 1 - tail).id());
        ++tail;
    }
    // The block being edited lies in what changed: it is found again by its text, not by its
    // place. The same block moved (paragraphs swapped) keeps its id; else the block most like it
    // (its text changed around the caret); else an empty block the person just made stays as it
    // is (the note's text does not show it yet); else the nearest text block takes its place.
    std::optional<QString> refocus; // the block the keyboard moves to when none could take the id
    std::optional<TextEditingValue> followed; // the caret in the block that took the focused id
    if (m_focusedBlockId) {
        const int focused = indexOf(*m_focusedBlockId);
        // Outside the changed middle the focused block has its id already, and its caret needs no
        // work.
        if (focused >= head && focused < oldCount - tail) {
            const PellumBlock was = m_blocks.at(focused);
            const qsizetype changedEnd = newCount - tail;
            const auto nearest = [focused](qsizetype best, qsizetype k) {
                // The comparison is strict, so of two blocks equally far away the first one found
                // stays.
                return best < 0 || std::abs(k - focused) < std::abs(best - focused);
            };
            qsizetype heir = -1;
            for (qsizetype k = head; k < changedEnd; ++k)
                if (sameContent(next.at(k), was) && nearest(heir, k)) heir = k;
            // An empty text shares nothing with any other, so an empty block skips this search and
            // is dealt with further down.
            if (heir < 0 && !was.text().isEmpty()) {
                qsizetype bestScore = 0;
                for (qsizetype k = head; k < changedEnd; ++k) {
                    const PellumBlock& b = next.at(k);
                    if (!b.isTextEditable()) continue;
                    const qsizetype shared = sharedEnds(was.text(), b.text());
                    if (shared == 0) continue; // nothing of its text is left there
                    // Doubling the shared length lets the type decide only between equal lengths:
                    // 5 shared characters of the same type score 11, 6 of another type score 12.
                    const qsizetype score = 2 * shared + (b.type() == was.type() ? 1 : 0);
                    if (score > bestScore || (score == bestScore && nearest(heir, k))) {
                        bestScore = score;
                        heir = k;
                    }
                }
            }
            if (heir >= 0) {
                keepId(heir, *m_focusedBlockId);
                if (const auto it = m_controllers.constFind(was.id()); it != m_controllers.cend()) {
                    const QString& now = next.at(heir).text();
                    const qsizetype base = followOffset(was.text(), now, it->selectionBase);
                    // A collapsed selection is mapped once and used for both ends, so it stays a
                    // caret.
                    const qsizetype extent =
                        it->isCollapsed() ? base : followOffset(was.text(), now, it->selectionExtent);
                    followed = TextEditingValue::withSelection(now, base, extent);
                }
            } else if (was.isTextEditable() && was.text().isEmpty()) {
                // After the block above it as it now stands (or before the one below it).
                qsizetype at = std::clamp<qsizetype>(focused, head, changedEnd);
                if (focused > 0) {
                    const QString above = m_blocks.at(focused - 1).id();
                    for (qsizetype k = 0; k < next.size(); ++k)
                        if (next.at(k).id() == above) at = k + 1;
                }
                next.insert(at, was);
            } else {
                // Searches outwards from the start, below before above: from 5 it tries 5, 6, 4,
                // 7, 3, within lo and hi. It gives -1 when the range holds no text block.
                const auto nearestText = [&next](qsizetype from, qsizetype lo, qsizetype hi) -> qsizetype {
                    for (qsizetype d = 0; d < hi - lo; ++d) {
                        if (from + d < hi && next.at(from + d).isTextEditable()) return from + d;
                        if (from - d >= lo && next.at(from - d).isTextEditable()) return from - d;
                    }
                    return -1;
                };
                heir = head < changedEnd ? nearestText(std::clamp<qsizetype>(focused, head, changedEnd - 1),
                                                       head, changedEnd)
                                         : -1;
                if (heir >= 0) {
                    keepId(heir, *m_focusedBlockId);
                } else {
                    // With no text block left in the changed part, the whole note is searched. For
                    // an empty note the range is empty and the result is -1.
                    const qsizetype near =
                        nearestText(std::min<qsizetype>(focused, newCount - 1), 0, newCount);
                    // The keyboard moves on only if it was really in the lost block; a block that
                    // was just marked loses its mark and nothing more.
                    if (near >= 0 && m_primaryFocus == m_focusedBlockId) refocus = next.at(near).id();
                    m_focusedBlockId.reset();
                }
            }
        }
    }
    // The record and the blocks are swapped together, because emitChange serializes the blocks
    // against this record.
    m_source = std::move(source);
    m_blocks = std::move(next);
    QSet<QString> ids;
    ids.reserve(m_blocks.size());
    for (const PellumBlock& b : m_blocks)
        ids.insert(b.id());
    disposeUnusedBlockResources(ids);
    // A kept controller follows its block's text: the focused one by the text around its caret,
    // the others with their caret where it was (clamped).
    if (followed && m_focusedBlockId) m_controllers.insert(*m_focusedBlockId, *followed);
    for (const PellumBlock& b : m_blocks)
        if (m_controllers.contains(b.id())) controllerFor(b);
    if (m_hoveredBlockId && !ids.contains(*m_hoveredBlockId)) m_hoveredBlockId.reset();
    m_selectedBlockIds.removeIf([&ids](const QString& id) { return !ids.contains(id); });
    if (m_slashBlockId && !ids.contains(*m_slashBlockId)) closeSlashMenu();
    // The history held texts without the other writer's change: it goes, as with a reload.
    m_undoStack.clear();
    m_redoStack.clear();
    syncHistoryNotifiers();
    render();
    if (refocus) focusBlock(*refocus);
}

// Drops the fields and focus entries of blocks whose id is not in keep; an empty set drops them
// all. The slash menu is not touched, so callers have to close it when its block is gone.
void PellumBlockEditorState::disposeUnusedBlockResources(const QSet<QString>& keep) {
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        if (keep.contains(it.key()))
            ++it;
        else
            it = m_controllers.erase(it);
    }
    for (auto it = m_focusNodes.begin(); it != m_focusNodes.end();) {
        if (keep.contains(*it))
            ++it;
        else {
            if (m_primaryFocus == *it) m_primaryFocus.reset();
            it = m_focusNodes.erase(it);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Core operations

void PellumBlockEditorState::emitChange() {
    // The text is stored before the host is told, so a host that calls update from within
    // onChanged finds it equal and nothing is parsed again.
    m_lastEmittedMarkdown = PellumBlockCodec::serializeBlocks(m_blocks, &m_source);
    if (m_widget.onChanged) m_widget.onChanged(m_lastEmittedMarkdown);
}

// Has to run before m_blocks is changed, since it stores the list as it stands. It also clears the
// redo steps, which belong to a course of edits that the new change leaves.
void PellumBlockEditorState::pushUndoSnapshot() {
    m_undoStack.append({m_blocks, m_focusedBlockId});
    while (m_undoStack.size() > kHistoryLimit)
        m_undoStack.removeFirst();
    m_redoStack.clear();
    syncHistoryNotifiers();
}

void PellumBlockEditorState::syncHistoryNotifiers() {
    const bool canUndo = !m_undoStack.isEmpty();
    const bool canRedo = !m_redoStack.isEmpty();
    if (undoFlag().state() != canUndo) undoFlag().set(canUndo);
    if (redoFlag().state() != canRedo) redoFlag().set(canRedo);
}

int PellumBlockEditorState::indexOf(const QString& id) const {
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i].id() == id) return i;
    return -1;
}

int PellumBlockEditorState::focusedIndex() const {
    if (m_focusedBlockId) {
        const int i = indexOf(*m_focusedBlockId);
        if (i >= 0) return i;
    }
    // Without a focused block, or when its id is gone, commands act on the last block. An empty
    // list gives -1, so callers that insert at the index plus 1 end up at 0.
    return int(m_blocks.size()) - 1;
}

void PellumBlockEditorState::afterNextFrame(std::function<void()> fn) {
    // Queued on this object: dropped with it, and skipped once the view is gone.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (m_mounted) fn();
        },
        Qt::QueuedConnection);
}

// Makes a block the active one and, if it holds text, puts the caret at offset, or at the end when
// none is given. A block without text, such as a divider, is only marked. Caret and keyboard focus
// are set in a queued call, after this render.
void PellumBlockEditorState::focusBlock(const QString& id, std::optional<qsizetype> offset) {
    const int i = indexOf(id);
    if (i < 0) return;
    const PellumBlock& block = m_blocks[i];
    if (!block.isTextEditable()) {
        m_focusedBlockId = id;
        render();
        return;
    }
    controllerFor(block);
    focusNodeFor(id);
    const qsizetype len = block.text().size();
    const qsizetype at = std::clamp<qsizetype>(offset.value_or(len), 0, len);
    m_focusedBlockId = id;
    render();
    afterNextFrame([this, id, at, serial = m_focusSerial] {
        auto it = m_controllers.find(id);
        if (it != m_controllers.end()) {
            // The text may have become shorter since the call was queued, so the offset is limited
            // once more.
            const qsizetype c = std::min<qsizetype>(at, it->text.size());
            it->selectionBase = it->selectionExtent = c;
        }
        // The focus request is dropped when m_focusSerial has changed in the meantime; the caret
        // set above stays.
        if (serial == m_focusSerial && !focusNodeHasFocus(id)) requestFocus(id);
    });
}

// Gives the field value of a block, creating it with the caret at the end. When the two texts
// differ the block's text wins and the selection collapses: a caret at 9 in a text cut to 4
// characters moves to 4.
TextEditingValue& PellumBlockEditorState::controllerFor(const PellumBlock& block) {
    auto it = m_controllers.find(block.id());
    if (it == m_controllers.end()) {
        const qsizetype len = block.text().size();
        return *m_controllers.insert(block.id(), TextEditingValue::withCaret(block.text(), len));
    }
    if (it->text != block.text()) {
        const qsizetype c = std::clamp<qsizetype>(it->selectionBase, 0, block.text().size());
        *it = TextEditingValue::withCaret(block.text(), c);
    }
    return *it;
}

void PellumBlockEditorState::focusNodeFor(const QString& id) {
    m_focusNodes.insert(id);
}

// The old owner gives up the focus first, which closes a slash menu open in it. The signal comes
// last, so its receivers find the new focus already recorded.
void PellumBlockEditorState::requestFocus(const QString& id) {
    if (m_primaryFocus == id) return;
    if (m_primaryFocus) setBlockFocus(*m_primaryFocus, false);
    setBlockFocus(id, true);
    emit focusRequested(id);
}

void PellumBlockEditorState::setControllerValue(const QString& id, const TextEditingValue& value) {
    m_controllers[id] = value;
}

void PellumBlockEditorState::setBlockFocus(const QString& id, bool focused) {
    focusNodeFor(id);
    if (focused) {
        if (m_primaryFocus && *m_primaryFocus != id) setBlockFocus(*m_primaryFocus, false);
        m_primaryFocus = id;
        if (m_focusedBlockId != id && m_mounted) {
            m_focusedBlockId = id;
            render();
        }
        return;
    }
    // m_focusedBlockId is left alone: a block that loses the keyboard, for example to a toolbar,
    // remains the one commands act on through focusedIndex.
    if (m_primaryFocus == id) m_primaryFocus.reset();
    if (m_slashBlockId == id && m_mounted) {
        closeSlashMenu();
        render();
    }
}

void PellumBlockEditorState::editBlock(int index, const TextEditingValue& value) {
    if (index < 0 || index >= m_blocks.size()) return;
    // The field value goes in first because onBlockTextChanged reads the composing state and the
    // caret from it.
    setControllerValue(m_blocks[index].id(), value);
    onBlockTextChanged(index, value.text);
}

// ---------------------------------------------------------------------------------------------
// History

void PellumBlockEditorState::restoreSnapshot(const HistorySnapshot& snapshot) {
    m_blocks = snapshot.blocks;
    m_focusedBlockId = snapshot.focusedBlockId;
    m_slashMatch.reset();
    m_slashBlockId.reset();
    // Fields of restored blocks still hold the text from before the step. Where it differs it is
    // replaced and the caret goes to the end; fields with the right text keep their caret.
    for (const PellumBlock& b : std::as_const(m_blocks)) {
        auto it = m_controllers.find(b.id());
        if (it != m_controllers.end() && it->text != b.text())
            *it = TextEditingValue::withCaret(b.text(), b.text().size());
    }
    render();
}

void PellumBlockEditorState::undo() {
    if (m_undoStack.isEmpty()) return;
    // The present state goes to the other stack before it is overwritten: with A stored and B
    // shown, undo leaves A shown and B ready for redo.
    m_redoStack.append({m_blocks, m_focusedBlockId});
    const HistorySnapshot snapshot = m_undoStack.takeLast();
    restoreSnapshot(snapshot);
    syncHistoryNotifiers();
    emitChange();
    if (snapshot.focusedBlockId) focusBlock(*snapshot.focusedBlockId);
}

void PellumBlockEditorState::redo() {
    if (m_redoStack.isEmpty()) return;
    m_undoStack.append({m_blocks, m_focusedBlockId});
    const HistorySnapshot snapshot = m_redoStack.takeLast();
    restoreSnapshot(snapshot);
    syncHistoryNotifiers();
    emitChange();
    if (snapshot.focusedBlockId) focusBlock(*snapshot.focusedBlockId);
}

// ---------------------------------------------------------------------------------------------
// Host commands

void PellumBlockEditorState::insertBlockReplacingBlank(const PellumBlock& block) {
    pushUndoSnapshot();
    const int i = focusedIndex();
    // An image or divider has no text to type in, so an empty paragraph is placed after it and
    // gets the caret.
    const PellumBlock p = PellumBlock::paragraph({});
    if (i >= 0 && i < m_blocks.size() && isBlankParagraph(m_blocks[i])) {
        m_blocks[i] = block;
        m_blocks.insert(i + 1, p);
    } else {
        const int at = std::clamp<int>(i + 1, 0, int(m_blocks.size()));
        m_blocks.insert(at, block);
        m_blocks.insert(at + 1, p);
    }
    emitChange();
    focusBlock(p.id(), 0);
}

void PellumBlockEditorState::insertImageBlock(const QString& alt, const QString& url) {
    insertBlockReplacingBlank(PellumBlock::image(alt, url));
}

void PellumBlockEditorState::insertDividerBlock() {
    insertBlockReplacingBlank(PellumBlock::divider());
}

void PellumBlockEditorState::insertMarkdownSnippet(const QString& markdown, bool topFrontmatter) {
    QList<PellumBlock> parsed = PellumBlockCodec::parseMarkdown(markdown);
    if (parsed.isEmpty()) return;
    pushUndoSnapshot();
    // Kept before the header may be taken off the list, so the caret goes to the snippet's last
    // block in either case. For a snippet that is just a header this is the header.
    const PellumBlock last = parsed.last();
    if (topFrontmatter && parsed.first().type() == T::frontmatter) {
        const PellumBlock header = parsed.takeFirst();
        // A note has at most one header, so an existing one is replaced rather than joined by a
        // second.
        if (!m_blocks.isEmpty() && m_blocks.first().type() == T::frontmatter)
            m_blocks[0] = header;
        else
            m_blocks.insert(0, header);
        if (!parsed.isEmpty()) {
            // focusedIndex looks the block up by id after the header went in, so the shift is
            // counted: a focused block moved from 2 to 3 puts the rest at 4. The lower limit of 1
            // keeps it below the header.
            const int at =
                m_blocks.size() == 1 ? 1 : std::clamp<int>(focusedIndex() + 1, 1, int(m_blocks.size()));
            for (int k = 0; k < parsed.size(); ++k)
                m_blocks.insert(at + k, parsed[k]);
        }
    } else {
        const int i = focusedIndex();
        if (i >= 0 && i < m_blocks.size() && isBlankParagraph(m_blocks[i])) {
            m_blocks.removeAt(i);
            for (int k = 0; k < parsed.size(); ++k)
                m_blocks.insert(i + k, parsed[k]);
        } else {
            const int at = std::clamp<int>(i + 1, 0, int(m_blocks.size()));
            for (int k = 0; k < parsed.size(); ++k)
                m_blocks.insert(at + k, parsed[k]);
        }
    }
    emitChange();
    if (last.isTextEditable()) focusBlock(last.id());
}

void PellumBlockEditorState::applyInlineStyle(const QString& placeholder, const QString& prefix,
                                              const QString& suffix) {
    const int i = focusedIndex();
    if (i < 0 || i >= m_blocks.size() || !m_blocks[i].isTextEditable()) return;
    const QString id = m_blocks[i].id();
    TextEditingValue& controller = controllerFor(m_blocks[i]);
    pushUndoSnapshot();
    controller = PellumMarkdownTextOps::toggleInlineStyle(controller, placeholder, prefix, suffix);
    m_blocks[i] = m_blocks[i].copyWith({.text = controller.text});
    m_focusedBlockId = id;
    render();
    emitChange();
    focusNodeFor(id);
    // The keyboard is requested directly rather than through focusBlock, which would collapse the
    // selection the styling just set.
    if (!focusNodeHasFocus(id))
        afterNextFrame([this, id, serial = m_focusSerial] {
            if (serial == m_focusSerial && !focusNodeHasFocus(id) && indexOf(id) >= 0) requestFocus(id);
        });
}

void PellumBlockEditorState::convertFocusedBlock(MarkdownBlockKind kind) {
    const int i = focusedIndex();
    if (i < 0 || i >= m_blocks.size()) return;
    const T target = typeForKind(kind);
    pushUndoSnapshot();
    const PellumBlock& b = m_blocks[i];
    if (b.isTextEditable()) {
        // Indent survives only into list types and the check mark only into a to-do, so a checked,
        // indented to-do turned into a heading loses both.
        const bool keepIndent = isListType(target);
        m_blocks[i] = b.copyWith({.type = target,
                                  .checked = target == T::todo ? b.checked() : false,
                                  .indent = keepIndent ? b.indent() : 0});
        emitChange();
        focusBlock(m_blocks[i].id());
        return;
    }
    // A block without text cannot change its kind, so an empty block of the wanted type is added
    // below it.
    const PellumBlock added(PellumBlock::nextId(), target);
    m_blocks.insert(i + 1, added);
    emitChange();
    focusBlock(added.id(), 0);
}

MarkdownBlockKind PellumBlockEditorState::focusedLegacyKind() const {
    const int i = focusedIndex();
    if (i < 0 || i >= m_blocks.size()) return MarkdownBlockKind::paragraph;
    switch (m_blocks[i].type()) {
    case T::h1:
        return MarkdownBlockKind::h1;
    case T::h2:
        return MarkdownBlockKind::h2;
    case T::h3:
        return MarkdownBlockKind::h3;
    case T::todo:
        return MarkdownBlockKind::todo;
    case T::bulletList:
        return MarkdownBlockKind::bulletList;
    case T::numberedList:
        return MarkdownBlockKind::numberedList;
    case T::quote:
        return MarkdownBlockKind::quote;
    case T::codeBlock:
        return MarkdownBlockKind::codeBlock;
    // Types with no counterpart in MarkdownBlockKind, such as images and dividers, are reported as
    // paragraphs.
    default:
        return MarkdownBlockKind::paragraph;
    }
}

void PellumBlockEditorState::indentFocusedBlock(bool outdent) {
    const int i = focusedIndex();
    if (i < 0 || i >= m_blocks.size() || !m_blocks[i].isTextEditable()) return;
    const PellumBlock& b = m_blocks[i];
    if (b.supportsIndent()) {
        // Never deeper than the note reads back, so saving and reopening keeps the level.
        const int indent = std::clamp(b.indent() + (outdent ? -1 : 1), 0, b.maxIndent());
        // Leaves before the snapshot, so pressing the key at either limit adds no undo step that
        // changes nothing.
        if (indent == b.indent()) return;
        pushUndoSnapshot();
        m_blocks[i] = b.copyWith({.indent = indent});
        emitChange();
        return;
    }
    // Code has no block indent. Its text is shifted instead, and this goes through the field value
    // because the caret tells which line is meant.
    if (b.type() == T::codeBlock) {
        TextEditingValue& controller = controllerFor(b);
        pushUndoSnapshot();
        controller = PellumMarkdownTextOps::indentCurrentLine(controller, outdent);
        m_blocks[i] = m_blocks[i].copyWith({.text = controller.text});
        render();
        emitChange();
    }
}

void PellumBlockEditorState::focusFirstBlock() {
    for (const PellumBlock& b : std::as_const(m_blocks)) {
        if (b.isTextEditable()) {
            focusBlock(b.id());
            return;
        }
    }
    handleCanvasTailTap();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

PellumBlockEditorState::KeyResult PellumBlockEditorState::handleBlockKeyEvent(const QString& id,
                                                                              const PellumKeyEvent& event) {
    // The order of the checks matters: an open slash menu sees its keys first, then Tab, Enter,
    // Backspace and the arrows are tried. Whatever is reported as ignored is left to the field
    // itself.
    if (event.phase == PellumKeyEvent::Phase::up) return KeyResult::ignored;
    const int index = indexOf(id);
    if (index < 0) return KeyResult::ignored;
    // The value sent along with the key is stored first, so the caret and composing checks below
    // work with the field as it is at this moment.
    if (event.value) setControllerValue(id, *event.value);
    const bool hasController = m_controllers.contains(id);
    const TextEditingValue value = m_controllers.value(id);
    const int key = event.key;
    const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (m_slashMatch && m_slashBlockId == id &&
        (key == Qt::Key_Escape || key == Qt::Key_Down || key == Qt::Key_Up || isEnter)) {
        // A menu without hits ignores the key, which then does its usual work: Enter splits the
        // block.
        if (handleSlashKey(event) == KeyResult::handled) return KeyResult::handled;
    }

    const PellumBlock& block = m_blocks[index];
    const qsizetype len = block.text().size();
    // Enter stays inside code and raw blocks (tables): Ctrl+Enter and Down at their end are the
    // keys that leave them downwards.
    const bool keepsEnter = block.type() == T::codeBlock || block.type() == T::raw;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        indentFocusedBlock(key == Qt::Key_Backtab || event.modifiers.testFlag(Qt::ShiftModifier));
        // Tab counts as handled even when there was nothing to indent, so it does not move the
        // focus out of the editor.
        return KeyResult::handled;
    }
    if (isEnter && keepsEnter && event.modifiers.testFlag(Qt::ControlModifier) && !value.isComposing()) {
        leaveBlockDownwards(index);
        return KeyResult::handled;
    }
    // While an input method composes, Enter belongs to it and must not split the block.
    if (isEnter && !event.modifiers.testFlag(Qt::ShiftModifier) && isTextType(block.type()) &&
        hasController && !value.isComposing()) {
        qsizetype s = len, e = len;
        if (value.hasSelection()) {
            // The ends come from the field and the split uses the block's text, so they are held
            // within that text.
            s = std::clamp<qsizetype>(value.selectionStart(), 0, len);
            e = std::clamp<qsizetype>(value.selectionEnd(), s, len);
        }
        splitBlockAt(index, s, e);
        return KeyResult::handled;
    }
    // Blocks other than the text types, such as code, react to this only when they are empty; in
    // filled code Backspace at the start is left to the field.
    if (key == Qt::Key_Backspace && hasController && caretOf(value) == 0 && !value.isComposing() &&
        (isTextType(block.type()) || block.text().isEmpty()))
        return handleBackspaceAtStart(index);
    if (key == Qt::Key_Up && hasController && caretOf(value) == 0) {
        for (int j = index - 1; j >= 0; --j) {
            if (m_blocks[j].isTextEditable()) {
                // No offset is given, so the caret lands at the end of the block above; Down gives
                // 0 and lands at the start. Blocks without text are passed over in both
                // directions.
                focusBlock(m_blocks[j].id());
                return KeyResult::handled;
            }
        }
        return KeyResult::ignored;
    }
    if (key == Qt::Key_Down && hasController && caretOf(value) == len) {
        for (int j = index + 1; j < m_blocks.size(); ++j) {
            if (m_blocks[j].isTextEditable()) {
                focusBlock(m_blocks[j].id(), 0);
                return KeyResult::handled;
            }
        }
        if (!keepsEnter) return KeyResult::ignored;
        // Nothing to type in below: a paragraph is added, as a tap below the last block does.
        handleCanvasTailTap();
        return KeyResult::handled;
    }
    return KeyResult::ignored;
}

// Cuts the range from start to end out of a text block and continues after it in a new block.
// Three cases come first: an empty list item ends its list, a typed rule becomes a divider, and a
// typed fence opens a code block. The snapshot precedes them all, so each is one undo step.
void PellumBlockEditorState::splitBlockAt(int index, qsizetype start, qsizetype end) {
    if (index < 0 || index >= m_blocks.size() || !isTextType(m_blocks[index].type())) return;
    const PellumBlock block = m_blocks[index];
    const QString& text = block.text();
    start = std::clamp<qsizetype>(start, 0, text.size());
    end = std::clamp<qsizetype>(end, start, text.size());
    const QString before = text.left(start);
    const QString after = text.mid(end);
    pushUndoSnapshot();

    if (isListType(block.type()) && before.isEmpty() && after.isEmpty()) {
        // The id stays, so the same field goes on as a plain paragraph. This is how Enter on an
        // empty item leaves a list.
        m_blocks[index] = block.copyWith({.type = T::paragraph, .checked = false, .indent = 0});
        emitChange();
        focusBlock(block.id(), 0);
        return;
    }
    if (block.type() == T::paragraph && after.isEmpty()) {
        static const js::Regex divider = js::regex(QStringLiteral("^(-{3,}|\\*{3,}|_{3,})$"));
        // A line of at least three equal marks is meant, for example "---" or "****"; "--" and
        // "--*" do not match.
        if (divider.match(js::trim(before)).hasMatch()) {
            const PellumBlock p = PellumBlock::paragraph({});
            m_blocks[index] = PellumBlock::divider();
            m_blocks.insert(index + 1, p);
            emitChange();
            focusBlock(p.id(), 0);
            return;
        }
    }
    if (block.type() == T::paragraph) {
        // The same opening fence the codec reads: any info string without a backtick.
        static const js::Regex fence = js::regex(QStringLiteral("^```([^`]*)$"));
        const js::RegexMatch m = fence.match(js::trim(before));
        if (m.hasMatch()) {
            // "```cpp" followed by Enter makes a code block with the language "cpp" and the text
            // after the caret as its content. The id is kept, so the field has to be given the new
            // text just below.
            m_blocks[index] = PellumBlock(block.id(), T::codeBlock, after, false, 0, js::trim(m.captured(1)));
            auto it = m_controllers.find(block.id());
            if (it != m_controllers.end()) *it = TextEditingValue::withCaret(after, 0);
            emitChange();
            focusBlock(block.id(), 0);
            return;
        }
    }
    // List items go on with their type and indent, and a new to-do starts unchecked. A heading is
    // followed by a paragraph without indent.
    const T type = isListType(block.type()) ? block.type() : T::paragraph;
    const PellumBlock added(PellumBlock::nextId(), type, after, false,
                            type == block.type() ? block.indent() : 0);
    m_blocks[index] = block.copyWith({.text = before});
    auto it = m_controllers.find(block.id());
    // The caret moves to the new block, so the field left behind is brought in line here: "Buy
    // milk" split at 3 leaves "Buy" in it and puts " milk" in the new one.
    if (it != m_controllers.end()) *it = TextEditingValue::withCaret(before, before.size());
    m_blocks.insert(index + 1, added);
    emitChange();
    focusBlock(added.id(), 0);
}

// Works in two steps: the first Backspace turns any other type into a paragraph, the next joins
// that paragraph to the text block above or removes an image or divider above. At the first block,
// or below other types, the key is ignored.
PellumBlockEditorState::KeyResult PellumBlockEditorState::handleBackspaceAtStart(int index) {
    if (index < 0 || index >= m_blocks.size()) return KeyResult::ignored;
    const PellumBlock block = m_blocks[index];
    if (block.type() != T::paragraph) {
        pushUndoSnapshot();
        m_blocks[index] = block.copyWith({.type = T::paragraph, .checked = false, .indent = 0});
        emitChange();
        focusBlock(block.id(), 0);
        return KeyResult::handled;
    }
    if (index == 0) return KeyResult::ignored;
    const PellumBlock previous = m_blocks[index - 1];
    if (isTextType(previous.type())) {
        pushUndoSnapshot();
        // The old length of the upper text is where the two meet, so the caret stays between them:
        // "ab" and "cd" give "abcd" with the caret at 2.
        const qsizetype join = previous.text().size();
        m_blocks[index - 1] = previous.copyWith({.text = previous.text() + block.text()});
        m_blocks.removeAt(index);
        m_controllers.remove(block.id());
        m_focusNodes.remove(block.id());
        if (m_primaryFocus == block.id()) m_primaryFocus.reset();
        emitChange();
        focusBlock(previous.id(), join);
        return KeyResult::handled;
    }
    if (previous.type() == T::image || previous.type() == T::divider) {
        pushUndoSnapshot();
        m_blocks.removeAt(index - 1);
        emitChange();
        focusBlock(block.id(), 0);
        return KeyResult::handled;
    }
    return KeyResult::ignored;
}

// ---------------------------------------------------------------------------------------------
// Text input

void PellumBlockEditorState::onBlockTextChanged(int index, const QString& text) {
    if (index < 0 || index >= m_blocks.size()) return;
    const PellumBlock block = m_blocks[index];
    const auto ctrl = m_controllers.constFind(block.id());
    const bool composing = ctrl != m_controllers.constEnd() && ctrl->isComposing();

    if (isTextType(block.type()) && text.contains(QLatin1Char('\n'))) {
        QString normalized = text;
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // One line break with hardly any other change is an Enter that arrived as text: "ab"
        // becoming "a\nb" differs by 1 in length. More breaks or a larger change count as pasted
        // Markdown and are parsed into blocks.
        if (normalized.count(QLatin1Char('\n')) == 1 &&
            std::abs(normalized.size() - block.text().size()) <= 2) {
            const qsizetype k = normalized.indexOf(QLatin1Char('\n'));
            QString joined = normalized;
            joined.remove(k, 1);
            // The text goes back without the break before the split, so the snapshot taken there
            // holds "ab" and not a block with a line break in it.
            m_blocks[index] = block.copyWith({.text = joined});
            splitBlockAt(index, k, k);
            return;
        }
        const QList<PellumBlock> parsed = PellumBlockCodec::parseMarkdown(text);
        pushUndoSnapshot();
        m_blocks.removeAt(index);
        for (int k = 0; k < parsed.size(); ++k)
            m_blocks.insert(index + k, parsed[k]);
        emitChange();
        if (!parsed.isEmpty() && parsed.last().isTextEditable())
            focusBlock(parsed.last().id());
        else
            render();
        return;
    }
    // A field in the middle of a composition holds unfinished text, so no shortcut may replace it
    // yet.
    if (!composing) {
        if (const auto shortcut = liveShortcutFor(block.type(), text)) {
            // The block still has its text from before this keystroke: after "- " became a bullet,
            // undo brings back the paragraph "-".
            pushUndoSnapshot();
            m_blocks[index] = block.copyWith(
                {.type = shortcut->type, .text = shortcut->text, .checked = shortcut->checked});
            auto it = m_controllers.find(block.id());
            if (it != m_controllers.end())
                *it = TextEditingValue::withCaret(shortcut->text, shortcut->text.size());
            emitChange();
            render();
            return;
        }
    }
    // The text can be the same when only the caret moved. Nothing is emitted then, but the slash
    // query still has to be checked against the new caret.
    if (text != block.text()) {
        m_blocks[index] = block.copyWith({.text = text});
        emitChange();
    }
    const T t = m_blocks[index].type();
    // In code, headers and raw blocks a "/" is ordinary text, so these never open the menu.
    if (m_controllers.contains(block.id()) && t != T::codeBlock && t != T::frontmatter && t != T::raw)
        updateSlashState(block.id());
}

void PellumBlockEditorState::openParagraphAtEnd() {
    if (!m_blocks.isEmpty() && m_blocks.last().type() == T::paragraph && m_blocks.last().text().isEmpty()) {
        focusBlock(m_blocks.last().id(), 0);
        return;
    }
    // For an empty list no step is stored, so undo cannot lead back to a note without a block to
    // type in.
    if (!m_blocks.isEmpty()) pushUndoSnapshot();
    const PellumBlock p = PellumBlock::paragraph({});
    m_blocks.append(p);
    emitChange();
    focusBlock(p.id(), 0);
}

void PellumBlockEditorState::leaveBlockDownwards(int index) {
    if (index < 0 || index >= m_blocks.size()) return;
    // Any paragraph below will do, empty or not, and the caret goes to its start. Otherwise
    // insertBlockBelow adds one and stores the undo step.
    if (index + 1 < m_blocks.size() && m_blocks[index + 1].type() == T::paragraph) {
        focusBlock(m_blocks[index + 1].id(), 0);
        return;
    }
    insertBlockBelow(index, PellumBlock::paragraph({}));
}

void PellumBlockEditorState::openParagraphBeside(int index, bool below) {
    if (index < 0 || index >= m_blocks.size()) return;
    const int neighbour = below ? index + 1 : index - 1;
    // An empty paragraph already there is reused, so repeated calls do not pile up blank blocks.
    if (neighbour >= 0 && neighbour < m_blocks.size() && m_blocks[neighbour].type() == T::paragraph &&
        m_blocks[neighbour].text().isEmpty()) {
        focusBlock(m_blocks[neighbour].id(), 0);
        return;
    }
    pushUndoSnapshot();
    const PellumBlock p = PellumBlock::paragraph({});
    m_blocks.insert(below ? index + 1 : index, p);
    emitChange();
    focusBlock(p.id(), 0);
}

void PellumBlockEditorState::handleCanvasTailTap() {
    // A paragraph added to an empty list is just a place to type: it is neither emitted nor kept
    // as an undo step.
    if (m_blocks.isEmpty()) {
        const PellumBlock p = PellumBlock::paragraph({});
        m_blocks.append(p);
        focusBlock(p.id(), 0);
        return;
    }
    if (m_blocks.last().type() == T::paragraph) {
        focusBlock(m_blocks.last().id());
        return;
    }
    pushUndoSnapshot();
    const PellumBlock p = PellumBlock::paragraph({});
    m_blocks.append(p);
    emitChange();
    focusBlock(p.id(), 0);
}

// ---------------------------------------------------------------------------------------------
// Block operations

void PellumBlockEditorState::reorderBlock(int oldIndex, int newIndex) {
    if (oldIndex < 0 || oldIndex >= m_blocks.size()) return;
    const bool header = m_blocks.first().type() == T::frontmatter;
    if (header && oldIndex == 0) return;
    // The header stays first: with one present a target of 0 becomes 1. Targets past the end
    // become the last position.
    const int target = std::clamp(newIndex, header ? 1 : 0, int(m_blocks.size()) - 1);
    if (target == oldIndex) return;
    pushUndoSnapshot();
    m_blocks.move(oldIndex, target);
    emitChange();
    render();
}

void PellumBlockEditorState::moveBlockRelative(int index, int delta) {
    const int target = index + delta;
    // Unlike reorderBlock, a target outside the list is refused and not limited, so moving the
    // last block down changes nothing.
    if (index < 0 || index >= m_blocks.size() || target < 0 || target >= m_blocks.size()) return;
    if (m_blocks.first().type() == T::frontmatter && (index == 0 || target == 0)) return;
    pushUndoSnapshot();
    m_blocks.move(index, target);
    emitChange();
    render();
}

void PellumBlockEditorState::duplicateBlockAt(int index) {
    if (index < 0 || index >= m_blocks.size() || m_blocks[index].type() == T::frontmatter) return;
    pushUndoSnapshot();
    // The copy needs an id of its own; with a shared one both blocks would use the same field
    // value and focus entry.
    const PellumBlock copy = m_blocks[index].copyWith({.id = PellumBlock::nextId()});
    m_blocks.insert(index + 1, copy);
    emitChange();
    if (copy.isTextEditable())
        focusBlock(copy.id());
    else
        render();
}

void PellumBlockEditorState::deleteBlockAt(int index) {
    if (index < 0 || index >= m_blocks.size()) return;
    pushUndoSnapshot();
    const QString id = m_blocks[index].id();
    m_blocks.removeAt(index);
    m_selectedBlockIds.removeAll(id);
    // Deleting the last remaining block leaves an empty paragraph, so there is still something to
    // type in.
    if (m_blocks.isEmpty()) m_blocks.append(PellumBlock::paragraph({}));
    if (m_focusedBlockId == id) m_focusedBlockId.reset();
    // The view is rendered without the block before the block's field value and focus entry are
    // removed.
    render();
    m_controllers.remove(id);
    m_focusNodes.remove(id);
    if (m_primaryFocus == id) m_primaryFocus.reset();
    emitChange();
}

void PellumBlockEditorState::toggleTodoChecked(const QString& id) {
    const int i = indexOf(id);
    if (i < 0 || m_blocks[i].type() != T::todo) return;
    pushUndoSnapshot();
    m_blocks[i] = m_blocks[i].copyWith({.checked = !m_blocks[i].checked()});
    emitChange();
    render();
}

void PellumBlockEditorState::insertBlockBelow(int index, const PellumBlock& block) {
    if (index < 0 || index >= m_blocks.size()) return;
    pushUndoSnapshot();
    m_blocks.insert(index + 1, block);
    emitChange();
    focusBlock(block.id(), 0);
}

void PellumBlockEditorState::markFocusedBlock(const QString& id) {
    if (indexOf(id) < 0) return;
    m_focusedBlockId = id;
    render();
}

void PellumBlockEditorState::replaceHeaderText(const QString& id, const QString& text) {
    const int i = indexOf(id);
    // Unchanged text leaves here, so closing an editor without a change adds no undo step.
    if (i < 0 || m_blocks[i].text() == text) return;
    pushUndoSnapshot();
    m_blocks[i] = m_blocks[i].copyWith({.text = text});
    emitChange();
    render();
}

void PellumBlockEditorState::setImageCaption(const QString& id, const QString& caption) {
    const int i = indexOf(id);
    if (i < 0 || m_blocks[i].type() != T::image) return;
    pushUndoSnapshot();
    m_blocks[i] = m_blocks[i].copyWith({.imageAlt = js::trim(caption)});
    emitChange();
    render();
}

void PellumBlockEditorState::clearFocusedBlock() {
    if (!m_focusedBlockId) return;
    // The keyboard is given up first, while the id is still known; this also closes a slash menu
    // open in the block. Afterwards focusedIndex falls back to the last block.
    if (m_primaryFocus == m_focusedBlockId) setBlockFocus(*m_focusedBlockId, false);
    m_focusedBlockId.reset();
    render();
}

// ---------------------------------------------------------------------------------------------
// Multi-selection

void PellumBlockEditorState::toggleBlockSelected(const QString& id) {
    if (!m_selectedBlockIds.removeOne(id)) m_selectedBlockIds.append(id);
    render();
}

void PellumBlockEditorState::selectAllBlocks() {
    m_selectedBlockIds.clear();
    for (const PellumBlock& b : std::as_const(m_blocks))
        m_selectedBlockIds.append(b.id());
    render();
}

void PellumBlockEditorState::clearBlockSelection() {
    if (m_selectedBlockIds.isEmpty()) return;
    m_selectedBlockIds.clear();
    render();
}

QString PellumBlockEditorState::serializeSelectedBlocks() const {
    const QSet<QString> ids(m_selectedBlockIds.begin(), m_selectedBlockIds.end());
    QList<PellumBlock> picked;
    // Walks the note and not the selection, so blocks picked in the order C, A are written as A,
    // C. Selected ids no longer in the note are left out.
    for (const PellumBlock& b : m_blocks)
        if (ids.contains(b.id())) picked.append(b);
    if (picked.isEmpty()) return {};
    return PellumBlockCodec::serializeBlocks(picked);
}

void PellumBlockEditorState::copySelectedBlocks() {
    const QString text = serializeSelectedBlocks();
    if (text.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    // Counted before the selection is cleared, since the message needs the number.
    const qsizetype n = m_selectedBlockIds.size();
    const QString count = QString::number(n);
    const QString message = m_widget.strings.isZh()
                                ? QStringLiteral("已复制 ") + count + QStringLiteral(" 个块的 Markdown")
                                : QStringLiteral("Copied ") + count + QStringLiteral(" block") +
                                      (n >= 2 ? QStringLiteral("s") : QString()) +
                                      QStringLiteral(" as Markdown");
    emit snackBarRequested(message, 2000);
    m_selectedBlockIds.clear();
    render();
}

void PellumBlockEditorState::deleteSelectedBlocks() {
    if (m_selectedBlockIds.isEmpty()) return;
    pushUndoSnapshot();
    // The ids are copied into a set because the selection is cleared below, while the focus check
    // and the cleanup after render still need them.
    const QSet<QString> ids(m_selectedBlockIds.begin(), m_selectedBlockIds.end());
    m_blocks.removeIf([&](const PellumBlock& b) { return ids.contains(b.id()); });
    m_selectedBlockIds.clear();
    if (m_blocks.isEmpty()) m_blocks.append(PellumBlock::paragraph({}));
    if (m_focusedBlockId && ids.contains(*m_focusedBlockId)) m_focusedBlockId.reset();
    render();
    for (const QString& id : ids) {
        m_controllers.remove(id);
        m_focusNodes.remove(id);
        if (m_primaryFocus == id) m_primaryFocus.reset();
    }
    emitChange();
}

void PellumBlockEditorState::sendSelectedBlocksToAi() {
    const QString text = serializeSelectedBlocks();
    if (text.isEmpty()) return;
    // The selection is cleared and rendered before the callback, so the host takes over with the
    // editor already back in its normal state.
    m_selectedBlockIds.clear();
    render();
    if (m_widget.onSendToAi) m_widget.onSendToAi(text);
}

// ---------------------------------------------------------------------------------------------
// Slash menu

QList<PellumBlockCommandItem> PellumBlockEditorState::slashItems() const {
    // Filtered anew on each call and empty while no query is open. The highlighted index counts
    // within this filtered list, not within the full set of commands.
    QList<PellumBlockCommandItem> out;
    if (!m_slashMatch) return out;
    for (PellumBlockCommandItem& item : buildPellumCommandItems(m_widget.strings))
        if (item.matchesQuery(m_slashMatch->query)) out.append(std::move(item));
    return out;
}

void PellumBlockEditorState::closeSlashMenu() {
    m_slashMatch.reset();
    m_slashBlockId.reset();
    m_slashHighlightedIndex = 0;
}

void PellumBlockEditorState::updateSlashState(const QString& id) {
    const std::optional<SlashCommandMatch> m = detectSlashCommand(m_controllers.value(id));
    // After Escape the menu stays shut for the "/" at that offset: with "/h" dismissed at 0,
    // typing "1" still starts at 0. Once no query is found at the caret the offset is forgotten,
    // and the next "/" opens the menu again.
    if (m && m_dismissedSlashStart && m->start == *m_dismissedSlashStart) return;
    if (!m) m_dismissedSlashStart.reset();
    const bool sameMatch = m.has_value() == m_slashMatch.has_value() &&
                           (!m || (m->query == m_slashMatch->query && m->start == m_slashMatch->start));
    const bool sameBlock = m ? m_slashBlockId == id : !m_slashBlockId.has_value();
    if (sameMatch && sameBlock) return;
    m_slashMatch = m;
    m_slashBlockId = m ? std::optional<QString>(id) : std::nullopt;
    // Another query gives another list, so the highlight returns to the first entry.
    m_slashHighlightedIndex = 0;
    render();
}

PellumBlockEditorState::KeyResult PellumBlockEditorState::handleSlashKey(const PellumKeyEvent& event) {
    if (!isSlashMenuOpen()) return KeyResult::ignored;
    if (event.key == Qt::Key_Escape) {
        dismissSlashMenu();
        return KeyResult::handled;
    }
    const QList<PellumBlockCommandItem> items = slashItems();
    const int n = int(items.size());
    if (n == 0) return KeyResult::ignored;
    switch (event.key) {
    case Qt::Key_Down:
        m_slashHighlightedIndex = (m_slashHighlightedIndex + 1) % n;
        render();
        return KeyResult::handled;
    case Qt::Key_Up:
        // Adding n before taking 1 away keeps the number from going negative: with 5 items, Up
        // from 0 gives 9 - 5 = 4, the last one.
        m_slashHighlightedIndex = (m_slashHighlightedIndex + n - 1) % n;
        render();
        return KeyResult::handled;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The highlight is held within the present list before it is used as an index.
        const int at = std::clamp(m_slashHighlightedIndex, 0, n - 1);
        executeSlashSelection(*m_slashBlockId, items[at].action);
        return KeyResult::handled;
    }
    default:
        return KeyResult::ignored;
    }
}

void PellumBlockEditorState::dismissSlashMenu() {
    // Read before closeSlashMenu clears the match; updateSlashState uses it to keep the menu shut
    // for this slash.
    if (m_slashMatch) m_dismissedSlashStart = m_slashMatch->start;
    closeSlashMenu();
    render();
}

// Cuts the typed "/query" out of the block, closes the menu and hands the action to the host. The
// id may refer to the string inside m_slashBlockId, which closeSlashMenu resets, so it must not be
// read after that call.
void PellumBlockEditorState::executeSlashSelection(const QString& id, PellumInsertAction action) {
    const int i = indexOf(id);
    if (i >= 0 && m_slashMatch) {
        const QString& text = m_blocks[i].text();
        const qsizetype s = std::clamp<qsizetype>(m_slashMatch->start, 0, text.size());
        const qsizetype e = std::clamp<qsizetype>(m_slashMatch->end, s, text.size());
        // For "ab /h1" with start 3 and end 6 this leaves "ab " and puts the caret at 3.
        const QString remaining = text.left(s) + text.mid(e);
        m_blocks[i] = m_blocks[i].copyWith({.text = remaining});
        auto it = m_controllers.find(id);
        if (it != m_controllers.end())
            *it = TextEditingValue::withCaret(remaining, std::min(s, remaining.size()));
        emitChange();
    }
    closeSlashMenu();
    render();
    // Comes last, so commands the host runs in reply work on blocks without the query; a paragraph
    // that held nothing else is then blank and can be replaced.
    if (m_widget.onInsertAction) m_widget.onInsertAction(action);
}

} // namespace kv
