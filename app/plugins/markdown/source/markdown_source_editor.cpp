/*
 * Runs a Markdown note as plain source text: a text field, a formatting bar below it and a slash
 * menu card laid over it. Typing comes in through the field's signals, while commands compute a
 * new value with PellumMarkdownTextOps and write it back; both paths record the text and emit
 * bodyEdited. m_writing and m_restyling mark changes the editor makes itself, so that its slots
 * ignore them. Long texts go into the field in pieces and are styled in slices on zero-interval
 * timers, with text() and value() adding the part still waiting.
 */
#include "markdown_source_editor.h"

#include "core/text_scale.h"
#include "platform/focus_scope.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "plugins/markdown/pellum_editor_toolbar.h"
#include "plugins/markdown/source/markdown_source_field.h"
#include "plugins/markdown/widgets/pellum_markdown_highlighter.h"
#include "utils/text_merge.h"
#include "widgets/scaled_font.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

QColor textColor(bool dark) {
    return dark ? QColor(0xE5, 0xE7, 0xEB) : QColor(0x1F, 0x29, 0x37);
}
QColor hintColor(bool dark) {
    QColor c = dark ? QColor(Qt::white) : QColor(Qt::black);
    c.setAlphaF(dark ? 0.32 : 0.34);
    return c;
}

QString pickText(const AppStrings& s, const char* zh, const char* en) {
    return QString::fromUtf8(s.isZh() ? zh : en);
}

QString hintText(const AppStrings& s) {
    return pickText(s, "输入 / 快速插入块或模板...", "Type / for blocks & templates...");
}

/// Lengths of the common start and (after it) the common end of two texts.
std::pair<qsizetype, qsizetype> commonEnds(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    qsizetype p = 0;
    while (p < n && pa[p] == pb[p])
        ++p;
    // The limit n - p keeps the two ends from overlapping. For "aa" and "aaa" the start takes p =
    // 2, which leaves s = 0, so the difference is one "a" inserted at offset 2.
    qsizetype s = 0;
    while (s < n - p && pa[a.size() - 1 - s] == pb[b.size() - 1 - s])
        ++s;
    return {p, s};
}

/// Where `text` is cut for a piece from `from` of at least `length`: after a line break when one
/// comes soon (so that no line is taken in two parts), never inside a surrogate pair.
qsizetype pieceEnd(QStringView text, qsizetype from, qsizetype length) {
    // A piece has at least one character, so a caller that loops over pieces moves forward.
    qsizetype end = from + std::max<qsizetype>(length, 1);
    if (end >= text.size()) return text.size();
    // The search starts at end - 1, so a piece that already ends in a line break is not stretched
    // to the next one. In "ab\ncd" with length 2, the break is at index 1 of the searched part and
    // the cut is 3, just after it; with length 3 the index is 0 and the cut is 3 again.
    const qsizetype nl = text.mid(end - 1, std::min<qsizetype>(4096, text.size() - end + 1)).indexOf(u'\n');
    if (nl >= 0) return end + nl;
    if (text[end].isLowSurrogate()) ++end;
    return end;
}

} // namespace

MarkdownSourceEditor::MarkdownSourceEditor(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdown_source_editor"));
    m_commands = buildPellumCommandItems(m_strings);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The area wraps the field so that the menu card can be its child and float over the text,
    // outside the layout.
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("markdown_source_area"));
    auto* areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new MarkdownSourceField(m_area);
    areaLayout->addWidget(m_field);
    m_area->installEventFilter(this);
    m_areaRow = new QHBoxLayout;
    m_areaRow->addWidget(m_area);
    root->addLayout(m_areaRow, 1);

    m_stripHost = new QWidget(this);
    m_stripRow = new QHBoxLayout(m_stripHost);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripHost->hide();
    root->addWidget(m_stripHost);

    m_toolbar = new PellumEditorToolbar(PellumEditorToolbar::Params{}, this);
    m_toolbarRow = new QHBoxLayout;
    m_toolbarRow->addWidget(m_toolbar);
    root->addLayout(m_toolbarRow);
    m_toolbar->setEditor(m_field);

    m_card = new PellumSlashMenuCard(m_area);
    m_card->hide();

    setScaledFont(m_field, kTextPx);
    m_scaledPx = TextScale::px(this, kTextPx);
    m_field->setLineHeightFactor(kLineHeight);
    m_field->setPlaceholderText(hintText(m_strings));
    m_highlighter = new PellumMarkdownHighlighter(m_field->document(), m_dark);
    m_highlighter->setTextScale(TextScale::of(this));
    // Installed after the highlighter and m_scaledPx are set, because the FontChange branch of
    // eventFilter uses both.
    m_field->installEventFilter(this);
    // The baseline that handleTyping compares with: an empty text with the caret at 0, as the
    // field starts.
    m_lastBodyValue = TextEditingValue::withCaret(QString(), 0);

    m_styleTimer = new QTimer(this);
    // With an interval of 0 the timer fires once the pending events are handled, so input and
    // painting get their turn between slices.
    m_styleTimer->setInterval(0);
    connect(m_styleTimer, &QTimer::timeout, this, &MarkdownSourceEditor::styleNextSlice);
    m_fillTimer = new QTimer(this);
    m_fillTimer->setInterval(0);
    connect(m_fillTimer, &QTimer::timeout, this, &MarkdownSourceEditor::fillNextPiece);
    // An edit above the slices' position may shift lines they have not styled up past it.
    connect(m_field->document(), &QTextDocument::contentsChange, this, [this](int position, int, int) {
        // Changes made under m_restyling are skipped, since the code that sets the flag also keeps
        // m_styleNext right. A negative m_styleNext means that no slices are pending.
        if (m_restyling || m_styleNext < 0) return;
        m_styleNext = std::min(m_styleNext, m_field->document()->findBlock(position).blockNumber());
    });
    // Slots run in the order they were connected: handleTyping first records the text and writes a
    // list continuation, then handleControllerChanged checks the resulting text for a slash
    // command.
    connect(m_field, &QPlainTextEdit::textChanged, this, &MarkdownSourceEditor::handleTyping);
    connect(m_field, &QPlainTextEdit::textChanged, this, &MarkdownSourceEditor::handleControllerChanged);
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this,
            &MarkdownSourceEditor::handleControllerChanged);
    connect(m_field, &QPlainTextEdit::selectionChanged, this, &MarkdownSourceEditor::handleControllerChanged);
    connect(m_field, &MarkdownSourceField::composingChanged, this,
            &MarkdownSourceEditor::handleControllerChanged);

    applyColors();
    rebuildToolbar();
    applyWidthRules();
}

MarkdownSourceEditor::~MarkdownSourceEditor() {
    // The field's signals must not reach a half-destroyed editor.
    m_field->disconnect(this);
}

// ---------------------------------------------------------------------------------------------
// Inputs

void MarkdownSourceEditor::setStrings(const AppStrings& strings) {
    if (strings.isZh() == m_strings.isZh()) return;
    m_strings = strings;
    m_commands = buildPellumCommandItems(m_strings);
    m_field->setPlaceholderText(hintText(m_strings));
    rebuildToolbar();
    // An open card still holds rows in the old language; this rebuilds it from the new m_commands,
    // or hides it when there is no match.
    placeSlashCard();
}

void MarkdownSourceEditor::setDark(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    // Goes through restyle() so that the signals raised by recolouring are not taken for typing,
    // and so that a long document is restyled in slices.
    restyle([this, dark] { m_highlighter->setDark(dark); }, m_field->document()->characterCount());
    applyColors();
}

void MarkdownSourceEditor::setLayoutFlags(bool compact, bool keyboardVisible) {
    if (compact == m_compact && keyboardVisible == m_keyboardVisible) return;
    m_compact = compact;
    m_keyboardVisible = keyboardVisible;
    rebuildToolbar();
    applyWidthRules();
}

void MarkdownSourceEditor::setAttachmentStrip(QWidget* strip) {
    // Passing the strip already in place must return here, or the next line would delete the
    // widget that is then added again.
    if (strip == m_strip) return;
    delete m_strip;
    m_strip = strip;
    // Adding the strip to the host's layout makes the host its parent, so the editor owns it from
    // here on and deletes it when another strip, or null, is set.
    if (strip) m_stripRow->addWidget(strip);
    m_stripHost->setVisible(strip != nullptr);
}

void MarkdownSourceEditor::applyColors() {
    // The application's look gives text fields a border, padding and colours of their own; the
    // note's text stands bare on the pane.
    QColor selection(0x63, 0x66, 0xF1);
    selection.setAlphaF(0.30);
    // Both colours are written with their alpha; a name without it would turn the 30 % selection
    // tint into a solid block.
    m_field->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit, QPlainTextEdit:focus { background: transparent; border: none; "
            "padding: 0; margin: 0; color: %1; selection-color: %1; selection-background-color: %2; }")
            .arg(textColor(m_dark).name(QColor::HexArgb), selection.name(QColor::HexArgb)));
    // The style sheet names no placeholder colour, so the palette carries it.
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Text, textColor(m_dark));
    pal.setColor(QPalette::PlaceholderText, hintColor(m_dark));
    pal.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(pal);
    m_field->viewport()->setAutoFillBackground(false);
}

// Builds the whole set of callbacks anew, so it has to run again whenever the strings or the
// layout flags change.
void MarkdownSourceEditor::rebuildToolbar() {
    PellumEditorToolbar::Params p;
    p.strings = m_strings;
    p.undoController = m_field->document();
    // showHideKeyboard and floating are opposites by construction. applyWidthRules tests the same
    // condition for the bar's margins, so the two must change together.
    p.showHideKeyboard = m_compact || m_keyboardVisible;
    p.floating = !(m_compact || m_keyboardVisible);
    // The callbacks live in the bar and hold a guarded pointer, which turns null when the editor
    // is destroyed and makes a late call do nothing.
    QPointer<MarkdownSourceEditor> self(this);
    // std::nullopt tells the receiver that no slash command text belongs to this request; a
    // request from the slash menu passes its match instead.
    auto insert = [self](PellumInsertAction action) {
        return [self, action] {
            if (self) emit self->insertActionRequested(action, std::nullopt);
        };
    };
    // The labels are kept as bare pointers, which is valid only for string literals. The language
    // is picked when the button is pressed.
    auto inlineStyle = [self](const char* zh, const char* en, QString prefix, QString suffix) {
        return [self, zh, en, prefix, suffix] {
            if (self) self->toggleInlineStyle(pickText(self->m_strings, zh, en), prefix, suffix);
        };
    };
    auto convert = [self](MarkdownBlockKind kind) {
        return [self, kind] {
            if (self) self->convertCurrentLine(kind);
        };
    };
    p.onAskAi = insert(PellumInsertAction::aiAssist);
    p.onVoiceNote = insert(PellumInsertAction::voice);
    p.onInsertImage = insert(PellumInsertAction::image);
    p.onInsertBlock = [self] {
        if (self) emit self->insertBlockRequested();
    };
    p.onTurnInto = [self] {
        if (self) emit self->turnIntoRequested();
    };
    p.onIndent = [self] {
        if (self) self->indentCurrentLine(false);
    };
    p.onOutdent = [self] {
        if (self) self->indentCurrentLine(true);
    };
    p.onHideKeyboard = [self] {
        if (self) self->m_field->clearFocus();
    };
    p.onBold = inlineStyle("加粗", "Bold", QStringLiteral("**"), QStringLiteral("**"));
    p.onItalic = inlineStyle("斜体", "Italic", QStringLiteral("*"), QStringLiteral("*"));
    p.onStrikethrough = inlineStyle("删除线", "Strikethrough", QStringLiteral("~~"), QStringLiteral("~~"));
    p.onInlineCode = inlineStyle("code", "code", QStringLiteral("`"), QStringLiteral("`"));
    p.onLink = inlineStyle("链接", "Link", QStringLiteral("["), QStringLiteral("](url)"));
    p.onHeading1 = convert(MarkdownBlockKind::h1);
    p.onHeading2 = convert(MarkdownBlockKind::h2);
    p.onHeading3 = convert(MarkdownBlockKind::h3);
    p.onTodo = convert(MarkdownBlockKind::todo);
    m_toolbar->setParams(std::move(p));
}

void MarkdownSourceEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidthRules();
}

void MarkdownSourceEditor::applyWidthRules() {
    // Compact: the text spans the width with 12 on either side. Wide: a centred column at most
    // 780 wide with at least 28 on either side (and 10 above the text).
    const int w = width();
    // A width of 1000 leaves (1000 - 780) / 2 = 110 on either side. At 800 that would be 10, so
    // the minimum of 28 applies and the column is 744 wide.
    const int centredSide = std::max(28, (w - kMaxColumnWidth) / 2);
    if (m_compact) {
        m_areaRow->setContentsMargins(12, 0, 12, 0);
        m_stripRow->setContentsMargins(12, 0, 12, 0);
    } else {
        m_areaRow->setContentsMargins(centredSide, 10, centredSide, 0);
        m_stripRow->setContentsMargins(centredSide, 0, centredSide, 0);
    }
    // A floating bar lines up with the text column; otherwise it spans the full width, even when
    // the text above it is centred.
    const bool floating = !(m_compact || m_keyboardVisible);
    if (floating)
        m_toolbarRow->setContentsMargins(centredSide, 0, centredSide, 0);
    else
        m_toolbarRow->setContentsMargins(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The text

QString MarkdownSourceEditor::text() const {
    // While a long text is still going in, the field holds just its start. The rest is added here
    // so that callers see the whole note.
    if (!isFilling()) return m_field->text();
    QString whole = m_field->text();
    whole.append(restToFill());
    return whole;
}

TextEditingValue MarkdownSourceEditor::value() const {
    TextEditingValue v = m_field->value();
    // The waiting part lies behind everything in the field, so the selection offsets stay right
    // for the longer text.
    if (isFilling()) v.text.append(restToFill());
    return v;
}

QStringView MarkdownSourceEditor::restToFill() const {
    if (!isFilling()) return {};
    // A view into m_fillText, not a copy: it is valid until stopFilling() clears that string, so
    // use it at once.
    return QStringView(m_fillText).mid(m_fillAt);
}

QPlainTextEdit* MarkdownSourceEditor::field() const {
    return m_field;
}

QTextDocument* MarkdownSourceEditor::undoDocument() const {
    return m_field->document();
}

void MarkdownSourceEditor::focusField() {
    if (m_field->isVisibleTo(window()) && m_field->isEnabled()) m_field->setFocus(Qt::OtherFocusReason);
}

void MarkdownSourceEditor::loadText(const QString& text, CaretOnLoad caret) {
    // Edits made here are recorded in m_syncedText before bodyEdited goes out. A host that passes
    // the same text back therefore stops at this line, and the caret and undo history stay as they
    // are.
    if (text == m_syncedText) return;
    const QString shown = normalizeLineEnds(text);
    // A text changed elsewhere keeps the caret (and a selection) in the person's own text: found
    // by the text around it, so that a line changed above it does not move it within its line.
    int anchor = 0;
    int offset = 0;
    if (caret == CaretOnLoad::follow) {
        // Read before stopFilling() below, which drops the waiting part of the earlier text and
        // would leave the comparison with a cut-off text.
        const QString current = this->text();
        const QTextCursor was = m_field->textCursor();
        offset = int(followOffset(current, shown, was.position()));
        anchor = was.hasSelection() ? int(followOffset(current, shown, was.anchor())) : offset;
    }
    stopFilling();
    // A long text goes in from its start (at least up to the caret) now, the rest a piece at a time.
    qsizetype firstPiece = shown.size();
    // The piece reaches at least one character past the farther end of the selection, or to the
    // end of the text, because a cursor cannot be set to a position the document does not have
    // yet.
    if (shown.size() >= kFillInPiecesFrom)
        firstPiece = pieceEnd(shown, 0, std::max<qsizetype>(kFillPiece, std::max(anchor, offset) + 1));
    QScrollBar* bar = m_field->verticalScrollBar();
    // Read now, since replacing the text resets the scroll position.
    const int scroll = bar->value();
    // Keeps handleTyping and handleControllerChanged out while text and caret are replaced;
    // without it the load would be reported as an edit.
    m_writing = true;
    restyle(
        [this, &shown, firstPiece, anchor, offset, caret, bar, scroll] {
            m_field->setPlainText(firstPiece < shown.size() ? shown.left(firstPiece) : shown);
            QTextCursor c = m_field->textCursor();
            c.setPosition(anchor);
            c.setPosition(offset, QTextCursor::KeepAnchor);
            m_field->setTextCursor(c);
            // A text changed elsewhere keeps the view where the user was reading.
            if (caret == CaretOnLoad::follow) bar->setValue(std::min(scroll, bar->maximum()));
        },
        shown.size());
    // The history starts empty after a load, so undo cannot lead back into the text shown before.
    m_field->document()->clearUndoRedoStacks();
    m_writing = false;
    m_syncedText = text;
    m_lastBodyValue = TextEditingValue::withSelection(shown, anchor, offset);
    // The old match holds offsets into the replaced text.
    setSlashState(SourceSlashState{});
    if (firstPiece < shown.size()) {
        // No undo history while the text goes in: an undo would take a piece back out.
        m_field->document()->setUndoRedoEnabled(false);
        // m_fillAt counts in m_fillText, not in the field. Typing in the part already shown
        // therefore does not shift it, and the waiting part is still the text from m_fillAt on.
        m_fillText = shown;
        m_fillAt = firstPiece;
        m_fillPiece = kFillPiece;
        m_fillTimer->start();
    }
}

void MarkdownSourceEditor::finishFilling() {
    if (!isFilling()) return;
    // Must come before stopFilling(), which clears the text being appended. The fill timer is
    // stopped there too.
    appendToField(m_fillText.size());
    stopFilling();
}

void MarkdownSourceEditor::stopFilling() {
    m_fillTimer->stop();
    if (!isFilling()) return;
    // -1 marks that nothing is being filled in; restToFill() is empty from here on.
    m_fillAt = -1;
    m_fillText.clear();
    // Recording begins here, so edits made while the text was going in are not in the undo
    // history.
    m_field->document()->setUndoRedoEnabled(true);
}

void MarkdownSourceEditor::fillNextPiece() {
    if (!isFilling()) {
        m_fillTimer->stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    appendToField(pieceEnd(m_fillText, m_fillAt, m_fillPiece));
    if (m_fillAt >= m_fillText.size()) {
        stopFilling();
        return;
    }
    // About 8 ms of the window's time per turn of the event loop, on a fast machine or a slow one.
    const double ms = std::max(0.25, double(clock.nsecsElapsed()) / 1e6);
    // 16,000 characters in 4 ms give 32,000 for the next piece. 64,000 in 32 ms give 16,000, which
    // the clamp raises to half the last piece, 32,000. The clamp's lower bound must not pass the
    // upper one, so a piece may not start below 4,000 characters.
    const qsizetype next = qsizetype(double(m_fillPiece) * 8.0 / ms);
    m_fillPiece = std::clamp(next, std::max<qsizetype>(8'000, m_fillPiece / 2), m_fillPiece * 2);
}

void MarkdownSourceEditor::appendToField(qsizetype end) {
    if (end <= m_fillAt) return;
    QTextDocument* doc = m_field->document();
    // Offsets, not a cursor: a cursor would move with the new text.
    const int wasAnchor = m_field->textCursor().anchor();
    const int wasPosition = m_field->textCursor().position();
    // The last line present counts as new, because the piece may continue it: "ab" followed by
    // "cd\nef" makes that line "abcd".
    const int firstNew = doc->blockCount() - 1;
    // m_writing hides the insertion from the typing and menu slots, m_restyling hides it from the
    // contentsChange handler; m_styleNext is set by hand at the end instead.
    m_writing = true;
    m_restyling = true;
    m_highlighter->setStatesOnly(true);
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    c.insertText(QStringView(m_fillText).mid(m_fillAt, end - m_fillAt).toString());
    c.endEditBlock();
    m_highlighter->setStatesOnly(false);
    m_restyling = false;
    m_fillAt = end;
    // A caret at the end of what was in stays there: the person put it before the new text.
    const QTextCursor now = m_field->textCursor();
    if (now.anchor() != wasAnchor || now.position() != wasPosition) {
        QTextCursor keep = now;
        // Anchor first, then position with KeepAnchor, so that a selection made backwards keeps
        // its direction.
        keep.setPosition(wasAnchor);
        keep.setPosition(wasPosition, QTextCursor::KeepAnchor);
        m_field->setTextCursor(keep);
    }
    m_writing = false;
    // The new lines are styled by the slices, which may have finished before they came.
    if (m_styleNext < 0 || m_styleNext > firstNew) {
        // Slices still on their way to this line will reach it by themselves; they are sent back
        // or restarted just when they are finished or already past it.
        m_styleNext = firstNew;
        m_styleTimer->start();
    }
}

void MarkdownSourceEditor::resetSlashMenu() {
    setSlashState(SourceSlashState{});
}

// Writes a value into the field with the smallest replacement that turns the old text into the new
// one. It neither records the value nor emits anything; its callers do both.
void MarkdownSourceEditor::writeValue(const TextEditingValue& value, bool joinPrevious) {
    QTextDocument* doc = m_field->document();
    const QString old = text();
    if (old != value.text) {
        // From "x ab y" to "x **ab** y" both p and s are 2, so positions 2 to 4 are replaced by
        // "**ab**" and the text around them is untouched.
        const auto [p, s] = commonEnds(old, value.text);
        // While the text goes in, an edit reaching into the part not yet in the field waits for it.
        if (old.size() - s > old.size() - restToFill().size()) {
            // Once filling has ended the waiting part is empty, so the repeated call cannot enter
            // this branch again.
            finishFilling();
            writeValue(value, joinPrevious);
            return;
        }
        m_writing = true;
        QTextCursor c(doc);
        if (joinPrevious)
            c.joinPreviousEditBlock();
        else
            c.beginEditBlock();
        c.setPosition(int(p));
        c.setPosition(int(old.size() - s), QTextCursor::KeepAnchor);
        c.insertText(value.text.mid(p, value.text.size() - s - p));
        c.endEditBlock();
    }
    // Set again for the case where the text was equal and the block above was skipped.
    m_writing = true;
    // The length of the new text that is really in the field. Selection ends lying in the waiting
    // part are pulled back to it.
    const int n = int(value.text.size() - restToFill().size());
    QTextCursor sel = m_field->textCursor();
    if (value.hasSelection()) {
        sel.setPosition(std::clamp(int(value.selectionBase), 0, n));
        sel.setPosition(std::clamp(int(value.selectionExtent), 0, n), QTextCursor::KeepAnchor);
    } else {
        sel.setPosition(n);
    }
    m_field->setTextCursor(sel);
    m_writing = false;
}

void MarkdownSourceEditor::applyBodyEdit(const TextEditingValue& value) {
    // m_writing silences the slots during the write, so the steps they would do follow by hand.
    // bodyEdited comes last, when m_syncedText already matches and a listener may safely pass the
    // text back.
    writeValue(value, false);
    m_lastBodyValue = value;
    m_syncedText = value.text;
    handleControllerChanged();
    emit bodyEdited(value.text);
}

void MarkdownSourceEditor::handleTyping() {
    if (m_writing || m_restyling) return;
    const TextEditingValue typed = value();
    // Restyling (the highlighter) reports a change too; only a new text counts.
    if (typed.text == m_lastBodyValue.text) return;
    std::optional<TextEditingValue> continued;
    // m_lastBodyValue still holds the value before the Enter, which lets applySmartEnter compare
    // both sides. An empty result means the typed text stands as it is.
    if (m_field->isTypingEnter()) continued = PellumMarkdownTextOps::applySmartEnter(m_lastBodyValue, typed);
    if (!continued) {
        m_lastBodyValue = typed;
        m_syncedText = typed.text;
        emit bodyEdited(typed.text);
        return;
    }
    // The list marker joins the typed line break in one undo step.
    writeValue(*continued, true);
    m_lastBodyValue = *continued;
    m_syncedText = continued->text;
    handleControllerChanged();
    emit bodyEdited(continued->text);
}

void MarkdownSourceEditor::toggleInlineStyle(const QString& placeholder, const QString& prefix,
                                             const QString& suffix) {
    // Works on value(), the whole note, so the command also gives a right result while a long text
    // is going in; writeValue then finishes the filling if the change reaches that far.
    applyBodyEdit(PellumMarkdownTextOps::toggleInlineStyle(value(), placeholder, prefix, suffix));
}

void MarkdownSourceEditor::convertCurrentLine(MarkdownBlockKind kind) {
    applyBodyEdit(PellumMarkdownTextOps::convertCurrentLineBlock(value(), kind));
}

void MarkdownSourceEditor::indentCurrentLine(bool outdent) {
    applyBodyEdit(PellumMarkdownTextOps::indentCurrentLine(value(), outdent));
}

MarkdownBlockKind MarkdownSourceEditor::currentLineKind() const {
    const TextEditingValue v = value();
    // Without a valid selection the end of the text decides which line is meant.
    const qsizetype offset = v.selectionStart() >= 0 ? v.selectionBase : v.text.size();
    return PellumMarkdownTextOps::detectLineBlockKind(v.text, offset);
}

void MarkdownSourceEditor::undo() {
    // The change comes back through textChanged, so handleTyping records and reports it like typed
    // text.
    m_field->undo();
}

void MarkdownSourceEditor::redo() {
    m_field->redo();
}

// ---------------------------------------------------------------------------------------------
// Styling

void MarkdownSourceEditor::restyle(const std::function<void()>& restyle, qsizetype length) {
    // Slices left from an earlier pass are dropped, because this pass starts again from the first
    // line.
    m_styleTimer->stop();
    m_styleNext = -1;
    const bool inSlices = length > kStyleInSlicesFrom;
    m_restyling = true;
    // For a long text the change itself runs with the highlighter in states-only mode, and the
    // lines are rehighlighted below and by the timer.
    m_highlighter->setStatesOnly(inSlices);
    restyle();
    m_highlighter->setStatesOnly(false);
    m_restyling = false;
    if (!inSlices) return;
    // The lines in view and around the caret first, the rest from the top while idle.
    constexpr int kScreen = 100; // lines; more than a tall window shows
    const int shown = std::max(0, m_field->firstShownBlock().blockNumber());
    const int caret = m_field->textCursor().blockNumber();
    const int caretFirst = std::max(0, caret - kScreen / 2);
    if (caretFirst <= shown + kScreen && shown <= caret + kScreen) {
        styleLines(std::min(shown, caretFirst), std::max(shown, caret) + kScreen);
    } else {
        styleLines(shown, shown + kScreen);
        styleLines(caretFirst, caret + kScreen);
    }
    m_styleNext = 0;
    m_styleTimer->start();
}

// Restyles first to last, both included, and stops at the document's end. It clears m_restyling
// when done, so do not call it inside a section that still needs the flag.
void MarkdownSourceEditor::styleLines(int first, int last) {
    m_restyling = true;
    for (QTextBlock b = m_field->document()->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last;
         b = b.next())
        m_highlighter->rehighlightBlock(b);
    m_restyling = false;
}

void MarkdownSourceEditor::styleNextSlice() {
    if (m_styleNext < 0) {
        m_styleTimer->stop();
        return;
    }
    // About 3 ms of styling per turn of the event loop.
    QElapsedTimer clock;
    clock.start();
    QTextDocument* doc = m_field->document();
    QTextBlock b = doc->findBlockByNumber(m_styleNext);
    m_restyling = true;
    while (b.isValid() && !clock.hasExpired(3)) {
        // Lines are done 32 at a time, so the clock is not read for each one; a slice can run over
        // its time by up to one such batch.
        for (int i = 0; i < 32 && b.isValid(); ++i, b = b.next())
            m_highlighter->rehighlightBlock(b);
    }
    m_restyling = false;
    if (b.isValid()) {
        m_styleNext = b.blockNumber();
    } else {
        m_styleNext = -1;
        m_styleTimer->stop();
    }
}

// ---------------------------------------------------------------------------------------------
// The slash menu

std::optional<SlashCommandMatch> MarkdownSourceEditor::detectAtCaret() const {
    // While an input method is composing, its text is not yet part of the document, so there is
    // nothing settled to match.
    if (m_field->isComposing()) return std::nullopt;
    const QTextCursor c = m_field->textCursor();
    if (c.hasSelection()) return std::nullopt;
    // The query never crosses a line, so the caret's line is all the detector needs.
    const QTextBlock block = c.block();
    const int base = block.position();
    auto m = detectSlashCommand(TextEditingValue::withCaret(block.text(), c.position() - base));
    if (!m) return std::nullopt;
    // The detector counts from the start of the line. In a line that begins at 120, a match of 0
    // to 2 becomes 120 to 122 in the document.
    m->start += base;
    m->end += base;
    return m;
}

QList<PellumBlockCommandItem> MarkdownSourceEditor::slashRows() const {
    if (!m_slash.match) return {};
    return sourceSlashRows(m_commands, m_slash.match->query);
}

void MarkdownSourceEditor::handleControllerChanged() {
    if (m_writing || m_restyling) return;
    const std::optional<SlashCommandMatch> found = detectAtCaret();
    // The number of rows for the new query goes into the decision about the next menu state.
    const int rows = found ? int(sourceSlashRows(m_commands, found->query).size()) : 0;
    setSlashState(sourceSlashAfterChange(m_slash, found, rows));
}

void MarkdownSourceEditor::setSlashState(const SourceSlashState& state) {
    // Caret moves arrive here often; an equal state returns early and the card is not rebuilt for
    // them.
    if (state == m_slash) return;
    m_slash = state;
    placeSlashCard();
}

void MarkdownSourceEditor::placeSlashCard() {
    if (!m_slash.match) {
        m_card->hide();
        return;
    }
    const QList<PellumBlockCommandItem> rows = slashRows();
    PellumSlashMenuCard::Params p;
    p.items = rows;
    // With no rows the upper bound would be -1, which std::clamp does not allow, so that case is
    // handled apart.
    p.highlightedIndex = rows.isEmpty() ? 0 : std::clamp(m_slash.highlightIndex, 0, int(rows.size()) - 1);
    p.strings = m_strings;
    // A copy for the callback, as m_slash may have changed by the time the queued call runs.
    const SlashCommandMatch shown = *m_slash.match;
    QPointer<MarkdownSourceEditor> self(this);
    // A row's tap may change the menu, which rebuilds the card under the tap: run it afterwards.
    p.onSelect = [self, shown](PellumInsertAction action) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, shown, action] {
                if (self) emit self->insertActionRequested(action, shown);
            },
            Qt::QueuedConnection);
    };
    p.onDismiss = [self] {
        if (self) self->setSlashState(sourceSlashDismissed(self->m_slash));
    };
    m_card->setParams(std::move(p));
    // Sized before it is moved, because the position is counted up from the area's bottom edge by
    // the card's height.
    m_card->adjustSize();
    m_card->move(0, m_area->height() - kSlashCardGap - m_card->height());
    m_card->show();
    m_card->raise();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool MarkdownSourceEditor::handleBodyKey(QKeyEvent* event) {
    const int key = event->key();
    // Tested before the plain Tab below, which would otherwise take Ctrl+Tab as an indent.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && event->modifiers().testFlag(Qt::ControlModifier)) {
        // Tab indents here: Ctrl+Tab goes on to the formatting bar, Ctrl+Shift+Tab back out of the
        // editor.
        const bool back = key == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // Going back skips the whole editor, not just the field. With no widget to go to, the
        // focus stays and the key still counts as handled.
        QWidget* to = back ? nextFocusOutside(this, false) : firstFocusInside(m_toolbar);
        if (to) to->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as Key_Backtab; a Tab that carries the Shift modifier is treated
        // the same.
        indentCurrentLine(key == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    if (event->isAutoRepeat() || !m_slash.match) return false;
    SourceSlashKey k;
    switch (key) {
    case Qt::Key_Escape:
        k = SourceSlashKey::escape;
        break;
    case Qt::Key_Up:
        k = SourceSlashKey::up;
        break;
    case Qt::Key_Down:
        k = SourceSlashKey::down;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        k = SourceSlashKey::enter;
        break;
    default:
        return false;
    }
    // Copied because setSlashState() below may clear the match that the request has to pass on.
    const SlashCommandMatch shown = *m_slash.match;
    const SourceSlashKeyOutcome out = sourceSlashAfterKey(m_slash, k, slashRows());
    if (!out.handled) return false;
    // The menu's state is settled before the request goes out, so edits made by a receiver start
    // from the new state.
    setSlashState(out.state);
    if (out.run) emit insertActionRequested(*out.run, shown);
    return true;
}

bool MarkdownSourceEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Keys this editor takes must not fire a shortcut elsewhere first.
            auto* k = static_cast<QKeyEvent*>(event);
            const int key = k->key();
            const bool menuKey =
                m_slash.match && (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down ||
                                  key == Qt::Key_Return || key == Qt::Key_Enter);
            // Accepting the override makes Qt deliver the key as a normal KeyPress, which the next
            // case handles. The arrow, Enter and Escape keys are claimed just while the menu has a
            // match.
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || menuKey) event->accept();
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            // Keys meaning the whole text or its end reach all of it, also while it still goes in.
            if (isFilling() &&
                (k->matches(QKeySequence::SelectAll) || k->matches(QKeySequence::MoveToEndOfDocument) ||
                 k->matches(QKeySequence::SelectEndOfDocument)))
                finishFilling();
            if (handleBodyKey(k)) return true;
            break;
        }
        case QEvent::FontChange:
            // A font change can leave the scaled size as it was; the document is rehighlighted
            // only when the pixel size differs.
            if (TextScale::px(this, kTextPx) != m_scaledPx) {
                m_scaledPx = TextScale::px(this, kTextPx);
                m_highlighter->setTextScale(TextScale::of(this));
                restyle([this] { m_highlighter->rehighlight(); }, m_field->document()->characterCount());
            }
            break;
        default:
            break;
        }
    } else if (watched == m_area && event->type() == QEvent::Resize) {
        // The card hangs from the area's bottom edge, so a new height moves it.
        if (m_slash.match) placeSlashCard();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
