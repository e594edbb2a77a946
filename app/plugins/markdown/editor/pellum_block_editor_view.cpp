#include "pellum_block_editor_view.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "pellum_block_actions.h"
#include "pellum_inline_image_block.h"
#include "platform/async.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "plugins/markdown/widgets/pellum_frontmatter_editor.h"
#include "utils/pellum_block_codec.h"
#include "widgets/material_icon.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <cmath>
#include <limits>

namespace kv {

namespace {

/// Runs `fn` on `context` two turns of the event loop from now: after the calls queued now and the
/// ones they queue while they run.
template <typename Fn>
void runAfterQueuedCalls(QObject* context, Fn fn) {
    QMetaObject::invokeMethod(
        context, [context, fn] { QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

const QColor kAccent(0x63, 0x66, 0xF1);
const QColor kAi(0x8B, 0x5C, 0xF6);
const QColor kDestructive(0xEF, 0x44, 0x44);
const QColor kTicked(0xF9, 0x73, 0x16);
constexpr int kQuoteInsetX = 14;
constexpr int kQuoteInsetY = 8;

QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

QColor bodyColor(bool dark) {
    return dark ? QColor(0xE5, 0xE7, 0xEB) : QColor(0x1F, 0x29, 0x37);
}
QColor headingColor(bool dark) {
    return dark ? QColor(Qt::white) : alpha(QColor(Qt::black), 0.87);
}
QColor mutedColor(bool dark) {
    return dark ? QColor(0x9C, 0xA3, 0xAF) : QColor(0x6B, 0x72, 0x80);
}
QColor fadedColor(bool dark) {
    return dark ? alpha(QColor(Qt::white), 0.24) : alpha(QColor(Qt::black), 0.26);
}
QColor codeColor(bool dark) {
    return dark ? QColor(0xE5, 0xE7, 0xEB) : QColor(0x37, 0x41, 0x51);
}
QColor faintLine(bool dark) {
    return dark ? alpha(QColor(Qt::white), 0.12) : alpha(QColor(Qt::black), 0.10);
}

bool isTextBlock(PellumBlockType t) {
    switch (t) {
    case PellumBlockType::paragraph:
    case PellumBlockType::h1:
    case PellumBlockType::h2:
    case PellumBlockType::h3:
    case PellumBlockType::todo:
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
    case PellumBlockType::quote:
        return true;
    default:
        return false;
    }
}

/// The text look of a block type.
struct BlockTextStyle {
    double px = 15.5;
    QFont::Weight weight = QFont::Normal;
    double lineHeight = 1.72;
    bool italic = false;
    bool monospace = false;
    double letterSpacing = 0;
    QColor color;
    bool strike = false;
    double scale = 1.0; ///< the text scale of the editor's window

    bool operator==(const BlockTextStyle&) const = default;

    QFont font() const {
        QFont f = monospace ? QFont(QStringLiteral("monospace")) : QGuiApplication::font();
        if (monospace) f.setStyleHint(QFont::Monospace);
        f.setPixelSize(TextScale::px(px, scale));
        f.setWeight(weight);
        f.setItalic(italic);
        f.setStrikeOut(strike);
        if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        return f;
    }
    /// Room above and below the lines so a line stands as tall as the line height asks.
    int linePad() const {
        const QFontMetrics fm(font());
        return std::max(0, int(std::lround((lineHeight * TextScale::px(px, scale) - fm.lineSpacing()) / 2)));
    }
};

BlockTextStyle textStyleForBlock(const PellumBlock& b, bool dark, double scale) {
    BlockTextStyle s;
    s.color = bodyColor(dark);
    s.scale = scale;
    switch (b.type()) {
    case PellumBlockType::h1:
        s = {24, QFont::Bold, 1.35, false, false, -0.3, headingColor(dark)};
        break;
    case PellumBlockType::h2:
        s = {20, QFont::Bold, 1.38, false, false, -0.2, headingColor(dark)};
        break;
    case PellumBlockType::h3:
        s = {17, QFont::DemiBold, 1.4, false, false, 0, headingColor(dark)};
        break;
    case PellumBlockType::todo:
        s.lineHeight = 1.65;
        if (b.checked()) {
            s.color = alpha(bodyColor(dark), 0.45);
            s.strike = true;
        }
        break;
    case PellumBlockType::quote:
        s = {15, QFont::Normal, 1.65, true, false, 0, mutedColor(dark)};
        break;
    case PellumBlockType::codeBlock:
    case PellumBlockType::raw:
    case PellumBlockType::frontmatter:
        s = {13, QFont::Normal, 1.55, false, true, 0, codeColor(dark)};
        break;
    default:
        break;
    }
    // The looks above replace the whole style: every one of them is drawn at the window's scale.
    s.scale = scale;
    return s;
}

struct BlockPadding {
    int left = 0;
    double top = 0;
    double bottom = 0;
};

BlockPadding paddingForBlock(const PellumBlock& b) {
    switch (b.type()) {
    case PellumBlockType::paragraph:
        return {0, 3.5, 3.5};
    case PellumBlockType::h1:
        return {0, 14, 6};
    case PellumBlockType::h2:
        return {0, 12, 5};
    case PellumBlockType::h3:
        return {0, 10, 4};
    case PellumBlockType::todo:
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
        return {22 * b.indent(), 2.5, 2.5};
    case PellumBlockType::quote:
        return {22 * b.indent(), 6, 6};
    case PellumBlockType::divider:
        return {0, 12, 12};
    default:
        return {0, 8, 8};
    }
}

/// What a screen reader calls the text field of a block of type `t`.
QString blockFieldName(PellumBlockType t, bool zh) {
    switch (t) {
    case PellumBlockType::paragraph:
        return pickText(zh, "段落", "Paragraph");
    case PellumBlockType::h1:
        return pickText(zh, "一级标题", "Heading 1");
    case PellumBlockType::h2:
        return pickText(zh, "二级标题", "Heading 2");
    case PellumBlockType::h3:
        return pickText(zh, "三级标题", "Heading 3");
    case PellumBlockType::todo:
        return pickText(zh, "待办事项", "To-do");
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
        return pickText(zh, "列表项", "List item");
    case PellumBlockType::quote:
        return pickText(zh, "引用", "Quote");
    case PellumBlockType::codeBlock:
        return pickText(zh, "代码块", "Code block");
    // Edited as markdown in a card: named as the card's label says.
    case PellumBlockType::raw:
        return pickText(zh, "Markdown 块（表格/原语）", "Markdown Block");
    case PellumBlockType::frontmatter:
        return QStringLiteral("YAML Frontmatter");
    default:
        return pickText(zh, "文本块", "Text block");
    }
}

/// The placeholder of block `index`; `focused` says whether its field has the caret.
QString hintForBlock(const PellumBlock& b, int blockCount, bool focused, bool zh) {
    switch (b.type()) {
    case PellumBlockType::paragraph:
        if (blockCount == 1)
            return pickText(zh, "输入 / 快速插入块或模板...", "Type / for blocks & templates...");
        return focused ? pickText(zh, "输入文字，或键入 \"/\" 插入块", "Type text or \"/\" for commands")
                       : QString();
    case PellumBlockType::h1:
    case PellumBlockType::h2:
    case PellumBlockType::h3:
    case PellumBlockType::todo:
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
        return blockFieldName(b.type(), zh);
    case PellumBlockType::quote:
        return pickText(zh, "引用内容", "Empty quote");
    default:
        return {};
    }
}

/// Width the marker (tick box, dot, number) and its gap take before the text.
int markerWidth(PellumBlockType t) {
    switch (t) {
    case PellumBlockType::todo:
        return 19 + 8;
    case PellumBlockType::bulletList:
        return 6 + 10 + 4;
    case PellumBlockType::numberedList:
        return 24 + 4;
    default:
        return 0;
    }
}

/// Breaks each paragraph of `text` (its lines split at '\n') into lines at `width` in `font`, as
/// the block fields wrap them, and hands each paragraph's lines to `onParagraph` (an empty
/// paragraph is a layout without lines).
template <class F>
void layOutParagraphs(const QString& text, const QFont& font, int width, bool leadingIncluded,
                      F onParagraph) {
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, font);
        layout.setTextOption(opt);
        layout.beginLayout();
        QList<QTextLine> lines;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLeadingIncluded(leadingIncluded);
            line.setLineWidth(std::max(1, width));
            lines << line;
        }
        layout.endLayout();
        onParagraph(para, lines);
    }
}

/// Lines `text` takes at `width` in `font`.
int lineCount(const QString& text, const QFont& font, int width) {
    if (text.isEmpty()) return 1;
    int lines = 0;
    layOutParagraphs(text, font, width, false, [&](const QString& para, const QList<QTextLine>& laidOut) {
        lines += para.isEmpty() ? 1 : int(laidOut.size());
    });
    return std::max(1, lines);
}

int textHeight(const QString& text, const BlockTextStyle& style, int width) {
    const QFont f = style.font();
    return lineCount(text, f, width) * QFontMetrics(f).lineSpacing() + 2 * style.linePad();
}

/// Height the lines of `text` take inside a block field at `width`. The field lays every line out
/// at its own height, leading included and rounded up, which can be taller than the font's rounded
/// line spacing: a field sized by the line spacing scrolls its first lines out of sight. Stops
/// counting once the height passes `limit` (and answers a height past it).
int fieldTextHeight(const QString& text, const QFont& font, int width,
                    int limit = std::numeric_limits<int>::max()) {
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int height = 0;
    for (const QStringView para : QStringTokenizer(text, u'\n')) {
        QTextLayout layout(para.toString(), font);
        layout.setTextOption(opt);
        layout.beginLayout();
        qreal h = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(1, width));
            h += line.height();
            if (line.leading() < 0) h += std::ceil(line.leading());
        }
        layout.endLayout();
        height += int(std::ceil(h));
        if (height > limit) break;
    }
    return height;
}

/// Property of a markdown block's field that scrolls inside itself (its text is longer than it).
constexpr char kScrollsInsideProperty[] = "kvScrollsInside";

/// Whether `line` is a table's delimiter row ("|---|:---:|", pipes at the ends optional).
bool isTableDelimiterRow(QStringView line) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\|?\\s*:?-+:?\\s*(\\|\\s*:?-+:?\\s*)*\\|?\\s*$"));
    return line.contains(u'-') && re.match(line.toString()).hasMatch();
}

/// Where in `text` (a markdown block holding a table) the caret goes for a click at `at` in
/// `clicked`, a part of the block's rendered view: the start of the clicked cell's text in the
/// clicked row's line. Nothing when the click was not on a table cell or its row is not found.
std::optional<qsizetype> tableCellOffsetAt(QWidget* clicked, QPoint at, const QString& text) {
    // The release may reach the view itself (a piece lets it through): the piece under it then.
    if (QWidget* child = clicked->childAt(at)) {
        at = child->mapFrom(clicked, at);
        clicked = child;
    }
    MarkdownTextSegment* segment = nullptr;
    for (QWidget* w = clicked; w && !segment; w = w->parentWidget())
        segment = qobject_cast<MarkdownTextSegment*>(w);
    if (!segment || !segment->renderedDocument()) return std::nullopt;
    const QTextCursor cursor =
        segment->cursorForPosition(segment->viewport()->mapFromGlobal(clicked->mapToGlobal(at)));
    QTextTable* table = cursor.currentTable();
    if (!table) return std::nullopt;
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid()) return std::nullopt;
    // The row in the whole table (a piece of a long table knows where it starts), then its line: the
    // head row stands before the delimiter row, the body rows after it.
    const int row =
        segment->renderedDocument()->property(kMarkdownTablePieceFirstRowProperty).toInt() + cell.row();
    int index = 0, delimiter = -1;
    qsizetype lineStart = -1, start = 0;
    QList<qsizetype> starts;
    for (const QStringView line : QStringTokenizer(text, u'\n')) {
        if (delimiter < 0) {
            starts << start;
            if (isTableDelimiterRow(line) && index > 0) delimiter = index;
        }
        if (delimiter >= 0) {
            const int wanted = row == 0 ? delimiter - 1 : delimiter + row;
            if (wanted == delimiter - 1) {
                lineStart = starts.at(wanted);
                break;
            }
            if (index == wanted) {
                lineStart = start;
                break;
            }
        }
        start += line.size() + 1;
        ++index;
    }
    if (lineStart < 0) return std::nullopt;
    // The cell's text: after as many pipes as cells before it (and the one opening the line).
    const qsizetype lineEnd =
        text.indexOf(u'\n', lineStart) < 0 ? text.size() : text.indexOf(u'\n', lineStart);
    qsizetype pos = lineStart;
    while (pos < lineEnd && text.at(pos).isSpace())
        ++pos;
    if (pos < lineEnd && text.at(pos) == u'|') ++pos;
    for (int column = 0; column < cell.column() && pos < lineEnd; ++pos)
        if (text.at(pos) == u'|' && (pos == lineStart || text.at(pos - 1) != u'\\')) ++column;
    while (pos < lineEnd && text.at(pos) == u' ')
        ++pos;
    return std::min(pos, lineEnd);
}

/// The room under a field's lines: the line pad less the pixel the field's viewport adds below them.
int fieldBottomMargin(int linePad) {
    return std::max(0, linePad - 1);
}

const QRegularExpression& htmlCommentPattern() {
    static const QRegularExpression re(QStringLiteral("^\\s*<!--.*-->\\s*$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

void showSnack(const QString& text, int ms) {
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = text;
        bar.durationMs = ms;
        messenger->showSnackBar(bar);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The scrolled content: rows are its children, placed by the view.

class PellumBlockCanvas : public QWidget {
public:
    explicit PellumBlockCanvas(PellumBlockEditorView* view) : QWidget(nullptr), m_view(view) {
        setObjectName(QStringLiteral("pellum_block_canvas"));
        // Takes the focus while a row's field is replaced, so no other field catches it.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    // A press between the blocks' texts (the space around and between rows, which a row passes
    // on) lands in the nearest block: the keyboard never stays on the list itself.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && m_view->pressIsBetweenBlocks(e->position().toPoint())) {
            m_view->focusBlockNearest(e->position().toPoint());
            e->accept();
            return;
        }
        if (e->button() == Qt::LeftButton && pressBesideTableCells(e->position().toPoint())) {
            e->accept();
            return;
        }
        QWidget::mousePressEvent(e);
    }

private:
    /// A press on a shown table that none of its parts took, beside its cells (see the row).
    bool pressBesideTableCells(QPoint canvasPos);

    PellumBlockEditorView* m_view;
};

// ---------------------------------------------------------------------------------------------
// A painted preview of an unfocused text block.

class PellumBlockPreview : public QWidget {
public:
    PellumBlockPreview(QWidget* parent, std::function<void()> onTap)
        : QWidget(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::IBeamCursor);
        setMouseTracking(true);
    }

    void setContent(const QString& text, const QString& hint, const BlockTextStyle& style, bool dark) {
        // Rows are brought up to date on every layout (each scroll step): lay the text out again only
        // when something it shows changed.
        if (m_built && text == m_text && hint == m_hint && style == m_style && dark == m_dark) return;
        m_built = true;
        m_text = text;
        m_hint = hint;
        m_style = style;
        m_dark = dark;
        buildLayout();
        setAccessibleName(m_text.isEmpty() ? m_hint : m_layout.text());
        update();
    }
    const QString& text() const { return m_text; }
    const QString& hint() const { return m_hint; }
    /// The height the shown text takes at `width` (its rendered spans, not its markup).
    int contentHeight(int width) {
        if (m_text.isEmpty()) return textHeight(m_hint, m_style, width);
        if (width != this->width()) {
            resize(width, height());
            buildLayout();
        }
        return m_layoutHeight + 2 * m_style.linePad();
    }

protected:
    void resizeEvent(QResizeEvent*) override { buildLayout(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (m_text.isEmpty()) {
            if (m_hint.isEmpty()) return;
            BlockTextStyle s = m_style;
            s.strike = false;
            p.setFont(s.font());
            p.setPen(fadedColor(m_dark));
            p.drawText(QRect(0, s.linePad(), width(), height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_hint);
            return;
        }
        p.setPen(m_style.color);
        m_layout.draw(&p, QPointF(0, m_style.linePad()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        setCursor(linkAt(e->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QString link = linkAt(e->position());
        if (!link.isEmpty()) {
            QGuiApplication::clipboard()->setText(link);
            showSnack(QString::fromUtf8(m_zh ? "已复制链接: " : "Copied link: ") + link, 2000);
            return;
        }
        if (m_onTap) m_onTap();
    }

public:
    bool m_zh = false;

private:
    QString linkAt(QPointF pos) const {
        for (int i = 0; i < m_layout.lineCount(); ++i) {
            const QTextLine line = m_layout.lineAt(i);
            const QRectF r = line.naturalTextRect().translated(0, m_style.linePad());
            if (pos.y() < r.top() || pos.y() > r.bottom()) continue;
            if (pos.x() > r.right()) return {};
            const int at = line.xToCursor(pos.x(), QTextLine::CursorOnCharacter);
            for (const auto& range : m_links)
                if (at >= range.first && at < range.second.first) return range.second.second;
        }
        return {};
    }

    void buildLayout() {
        m_links.clear();
        m_layout.clearLayout();
        if (m_text.isEmpty()) return;
        PellumInlineStyle base;
        const auto spans = PellumBlockCodec::buildInlinePreviewSpans(m_text, base, m_dark);
        QString plain;
        QList<QTextLayout::FormatRange> formats;
        const QFont baseFont = m_style.font();
        for (const PellumInlineSpan& span : spans) {
            QTextLayout::FormatRange fr;
            fr.start = int(plain.size());
            fr.length = int(span.text.size());
            QTextCharFormat fmt;
            const PellumInlineStyle& st = span.style;
            if (st.monospace) {
                QFont mono(QStringLiteral("monospace"));
                mono.setStyleHint(QFont::Monospace);
                mono.setPixelSize(TextScale::px(this, m_style.px - 1.5));
                fmt.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                fmt.setFontFamilies({mono.family()});
                fmt.setFontFixedPitch(true);
            }
            if (st.fontWeight) fmt.setFontWeight(*st.fontWeight);
            if (st.italic) fmt.setFontItalic(true);
            if (st.strikeThrough) fmt.setFontStrikeOut(true);
            if (st.underline) fmt.setFontUnderline(true);
            if (st.color) fmt.setForeground(QColor::fromRgba(*st.color));
            if (st.backgroundColor) fmt.setBackground(QColor::fromRgba(*st.backgroundColor));
            if (!st.linkTarget.isEmpty()) m_links.append({fr.start, {fr.start + fr.length, st.linkTarget}});
            formats.append(fr);
            formats.last().format = fmt;
            plain += span.text;
        }
        m_layout.setText(plain);
        m_layout.setFont(baseFont);
        m_layout.setFormats(formats);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(opt);
        const int lineSpacing = QFontMetrics(baseFont).lineSpacing();
        m_layout.beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = m_layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1, width()));
            line.setPosition(QPointF(0, y));
            y += std::max<qreal>(lineSpacing, line.height());
        }
        m_layout.endLayout();
        m_layoutHeight = int(std::ceil(y));
    }

    std::function<void()> m_onTap;
    QString m_text, m_hint;
    BlockTextStyle m_style;
    bool m_dark = false;
    bool m_built = false;
    QTextLayout m_layout;
    int m_layoutHeight = 0;
    QList<std::pair<int, std::pair<int, QString>>> m_links;
};

// ---------------------------------------------------------------------------------------------
// Where the person moves the keyboard. Tab order may reach a control inside the editor first
// (Shift+Tab from below reaches the last one): the editor is entered as one stop all the same. A
// control outside the editor that the person clicks or tabs to keeps the keyboard: a block about
// to take it (a caret placed a moment ago, as when the note opened) does not take it from there.

class FocusEntryWatcher : public QObject {
public:
    explicit FocusEntryWatcher(PellumBlockEditorView* view) : QObject(view), m_view(view) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || watched == m_view || !watched->isWidgetType()) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byPerson = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                              reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        if (!m_view->isAncestorOf(static_cast<QWidget*>(watched))) {
            if (byPerson) m_view->state()->dropPendingFocus();
            return false;
        }
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        // Fields of blocks never take Tab focus; what did is the header's or a picture's control.
        QMetaObject::invokeMethod(m_view, &PellumBlockEditorView::enterEditor, Qt::QueuedConnection);
        return false;
    }

private:
    PellumBlockEditorView* m_view;
};

// ---------------------------------------------------------------------------------------------
// The field of the focused block (and of code blocks): keys go to the state first.

class PellumBlockField : public QPlainTextEdit {
public:
    PellumBlockField(PellumBlockEditorView* view, const QString& id, QWidget* parent)
        : QPlainTextEdit(parent), m_view(view), m_id(id) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTabChangesFocus(false);
        // Tab from outside enters the editor through the view, which picks the block.
        setFocusPolicy(Qt::ClickFocus);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setBackgroundVisible(false);
        setCursorWidth(2);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { reportChange(); });
        // The state always knows the caret, so a later render never puts back an older one.
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            if (!m_syncing && m_view->state()->hasController(m_id) &&
                m_view->state()->controllerValue(m_id).text == toPlainText())
                m_view->state()->setControllerValue(m_id, currentValue());
            // What the person types or moves to stays in sight.
            if (!m_syncing && hasFocus()) m_view->queueCaretReveal();
        });
    }

    const QString& blockId() const { return m_id; }

    /// Shows `value` without reporting it back.
    void showValue(const TextEditingValue& value, bool applySelection) {
        m_syncing = true;
        if (toPlainText() != value.text) {
            setPlainText(value.text);
            applySelection = true;
        }
        if (applySelection && value.hasSelection()) {
            QTextCursor c = textCursor();
            const int n = int(value.text.size());
            c.setPosition(std::clamp(int(value.selectionBase), 0, n));
            c.setPosition(std::clamp(int(value.selectionExtent), 0, n), QTextCursor::KeepAnchor);
            setTextCursor(c);
        }
        m_syncing = false;
    }

    TextEditingValue currentValue() const {
        const QTextCursor c = textCursor();
        TextEditingValue v = TextEditingValue::withSelection(toPlainText(), c.anchor(), c.position());
        if (m_composing) v.composingStart = v.composingEnd = c.position();
        return v;
    }

    void setStyle(const BlockTextStyle& s, const QString& hint, bool dark) {
        // The application's look gives text fields a border, padding and its own colours; a block's
        // field is bare text in the block's style. The sheet goes first: setting a widget's own
        // style sheet once it is polished puts its font back to the inherited one.
        const QString sheet =
            QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; border: none; "
                           "padding: 0; margin: 0; color: %1; selection-background-color: %2; }")
                .arg(s.color.name(QColor::HexArgb), alpha(kAccent, 0.30).name(QColor::HexArgb));
        if (sheet != m_sheet) {
            m_sheet = sheet;
            setStyleSheet(sheet);
        }
        setFont(s.font());
        QPalette pal = palette();
        pal.setColor(QPalette::Text, s.color);
        pal.setColor(QPalette::PlaceholderText, fadedColor(dark));
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        setPlaceholderText(hint);
        // Tab indents here: a screen reader tells how to leave the field.
        setAccessibleDescription(m_view->state()->widget().strings.blockFieldKeys());
        setViewportMargins(0, s.linePad(), 0, fieldBottomMargin(s.linePad()));
    }

protected:
    bool event(QEvent* e) override {
        // Tab and Shift+Tab indent and outdent; they never move the focus out of the field.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QPlainTextEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override {
        m_composing = !e->preeditString().isEmpty();
        QPlainTextEdit::inputMethodEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void reportChange();
    void indentCode(bool outdent);

    PellumBlockEditorView* m_view;
    QString m_id;
    QString m_sheet;
    bool m_syncing = false;
    bool m_composing = false;
};

// ---------------------------------------------------------------------------------------------
// The gutter left of a row (wide layout): add button or selection box, and the drag handle.

class PellumBlockGutter : public QWidget {
public:
    PellumBlockGutter(PellumBlockEditorView* view, const QString& id, QWidget* parent)
        : QWidget(parent), m_view(view), m_id(id) {
        setObjectName(QStringLiteral("pellum_gutter_") + id);
        m_fx = new QGraphicsOpacityEffect(this);
        m_fx->setOpacity(0.0);
        setGraphicsEffect(m_fx);
        m_add = makeButton(QStringLiteral("pellum_gutter_add_") + id);
        m_select = makeButton(QStringLiteral("pellum_select_box_") + id);
        m_handle = makeButton(QStringLiteral("pellum_gutter_drag_") + id);
        m_handle->setCursor(Qt::OpenHandCursor);
        m_handle->installEventFilter(this);
        QObject::connect(m_add, &QToolButton::clicked, this, [this] {
            fireAndForget(
                insertPellumBlockBelowViaSheet(m_view, m_view->state(), m_view->indexOfBlock(m_id)));
        });
        QObject::connect(m_select, &QToolButton::clicked, this,
                         [this] { m_view->state()->toggleBlockSelected(m_id); });
        setMouseTracking(true);
    }

    void sync(int controlsTop, bool selectionMode, bool selected, bool shown, bool zh, bool dark) {
        // Called on every layout: the buttons change only when what they show does.
        const std::array<int, 5> look{controlsTop, selectionMode, selected, zh, dark};
        if (look == m_look) {
            setShown(shown);
            return;
        }
        m_look = look;
        m_add->setVisible(!selectionMode);
        m_select->setVisible(selectionMode);
        m_add->setGeometry(2, controlsTop, 22, 24);
        m_select->setGeometry(2, controlsTop, 22, 24);
        m_handle->setGeometry(26, controlsTop, 22, 24);
        m_add->setToolTip(pickText(zh, "在下方插入块", "Add block below"));
        m_add->setIcon(MaterialIcon::icon(QStringLiteral("add"), mutedColor(dark), 18));
        m_select->setIcon(MaterialIcon::icon(selected ? QStringLiteral("check_box")
                                                      : QStringLiteral("check_box_outline_blank"),
                                             selected ? kAccent : mutedColor(dark), 17));
        m_select->setProperty("selected", selected);
        m_handle->setToolTip(pickText(zh, "拖动排序 · 点击操作 · Shift+点击多选",
                                      "Drag to reorder · Click for menu · Shift+click to select"));
        m_handle->setIcon(
            MaterialIcon::icon(QStringLiteral("drag_indicator"), selected ? kAccent : mutedColor(dark), 18));
        setShown(shown);
    }

    /// Fades the controls in or out over 120 ms; hidden controls keep their place.
    void setShown(bool shown) {
        if (shown == m_shown) return;
        m_shown = shown;
        auto* anim = new QPropertyAnimation(m_fx, "opacity", this);
        anim->setDuration(120);
        anim->setEasingCurve(QEasingCurve::Linear);
        anim->setEndValue(shown ? 1.0 : 0.0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    bool controlsShown() const { return m_shown; }

protected:
    void enterEvent(QEnterEvent* e) override {
        QWidget::enterEvent(e);
        m_view->setHovered(m_id, true);
    }
    void leaveEvent(QEvent* e) override {
        QWidget::leaveEvent(e);
        m_view->setHovered(m_id, false);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_handle) return QWidget::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton) return false;
            m_pressPos = me->globalPosition().toPoint();
            m_pressed = true;
            m_dragging = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!m_pressed) return false;
            const QPoint g = me->globalPosition().toPoint();
            if (!m_dragging && (g - m_pressPos).manhattanLength() >= 3) {
                const int i = m_view->indexOfBlock(m_id);
                // The header block never moves.
                if (i >= 0 && m_view->state()->blocks()[i].type() != PellumBlockType::frontmatter) {
                    m_dragging = true;
                    m_view->beginDrag(m_id);
                }
            }
            if (m_dragging) m_view->dragMoveTo(g);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!m_pressed || me->button() != Qt::LeftButton) return false;
            m_pressed = false;
            if (m_dragging) {
                m_dragging = false;
                m_view->endDrag(true);
                return true;
            }
            PellumBlockEditorState* st = m_view->state();
            if (me->modifiers().testFlag(Qt::ShiftModifier) || st->isSelectionMode())
                st->toggleBlockSelected(m_id);
            else
                fireAndForget(showPellumBlockActionMenu(m_view, st, m_view->indexOfBlock(m_id)));
            return true;
        }
        default:
            return false;
        }
    }

private:
    QToolButton* makeButton(const QString& key) {
        auto* b = new QToolButton(this);
        b->setObjectName(key);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setIconSize(QSize(18, 18));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    }

    PellumBlockEditorView* m_view;
    QString m_id;
    QGraphicsOpacityEffect* m_fx;
    QToolButton* m_add;
    QToolButton* m_select;
    QToolButton* m_handle;
    std::array<int, 5> m_look{-1, -1, -1, -1, -1};
    bool m_shown = false;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
};

// ---------------------------------------------------------------------------------------------
// The tick box of a to-do: a check box for the keyboard and a screen reader. A click ticks it and
// puts the caret at the end of the to-do's text, so the keys typed next land in the task; the
// keyboard reaches the box with the Left arrow at the start of the to-do's text, Space ticks it
// (the keyboard stays on the box), and Right goes back to the text.

class PellumTodoTick : public QToolButton {
public:
    PellumTodoTick(PellumBlockEditorView* view, const QString& id, QWidget* parent)
        : QToolButton(parent), m_view(view), m_id(id) {
        setObjectName(QStringLiteral("pellum_todo_check_") + id);
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(19, 19);
        setIconSize(QSize(19, 19));
        // The state flips the block; the render that follows sets the box from it.
        connect(this, &QToolButton::clicked, this, [this] {
            const bool keyboardOnBox = hasFocus();
            PellumBlockEditorState* state = m_view->state();
            const QString id = m_id; // the render of the tick may replace this box
            state->toggleTodoChecked(id);
            if (!keyboardOnBox) state->focusBlock(id);
        });
    }

    void showBlock(const PellumBlock& b, bool dark, bool zh) {
        setChecked(b.checked());
        setIcon(MaterialIcon::icon(b.checked() ? QStringLiteral("check_box")
                                               : QStringLiteral("check_box_outline_blank"),
                                   b.checked() ? kTicked : mutedColor(dark), 19));
        // Renamed only when its text changed: every setting of a name is a change a reader hears.
        const QString name = AppStrings(zh).todoBoxName(b.text().simplified());
        if (accessibleName() != name) setAccessibleName(name);
    }

protected:
    // A press leaves the box as it is (the render sets it), so that a tick is one change of state
    // for a reader, not a flip, a flip back and the render's flip.
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* e) override {
        if (e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_Right) {
            m_view->state()->focusBlock(m_id, 0);
            return;
        }
        QToolButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        QToolButton::paintEvent(e);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }

private:
    PellumBlockEditorView* m_view;
    QString m_id;
};

// ---------------------------------------------------------------------------------------------
// One row: the block's look by type, wrapped in a frame keyed by the block id.

class PellumBlockRow : public QFrame {
public:
    PellumBlockRow(PellumBlockEditorView* view, const QString& id, QWidget* parent)
        : QFrame(parent), m_view(view), m_id(id) {
        setObjectName(QStringLiteral("pellum_block_wrap_") + id);
    }
    ~PellumBlockRow() override {
        if (m_gutter) m_gutter->deleteLater();
        if (m_compactSelect) m_compactSelect->deleteLater();
    }

    PellumBlockGutter* gutter() const { return m_gutter; }
    QToolButton* tick() const;
    void setLifted(bool lifted) {
        if (lifted == m_lifted) return;
        m_lifted = lifted;
        if (lifted) {
            auto* shadow = new QGraphicsDropShadowEffect(this);
            shadow->setBlurRadius(18);
            shadow->setOffset(0, 6);
            shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
            setGraphicsEffect(shadow);
            raise();
        } else {
            setGraphicsEffect(nullptr);
        }
        update();
    }

    const QString& blockId() const { return m_id; }
    PellumBlockField* field() const { return m_field; }

    /// Brings the row up to date with block `index`; rebuilds its children only when what they
    /// show changed kind.
    void sync(int index, int contentWidth) {
        PellumBlockEditorState* st = m_view->state();
        const PellumBlock& b = st->blocks()[index];
        const bool focused = st->focusedBlockId() == b.id();
        const bool selected = st->selectedBlockIds().contains(b.id());
        const bool dark = m_view->isDark();
        const bool zh = st->widget().strings.isZh();
        const int count = int(st->blocks().size());
        m_index = index;
        m_selected = selected;
        m_dark = dark;
        m_type = b.type();
        m_indent = b.indent();
        m_checked = b.checked();
        m_ordinal = b.type() == PellumBlockType::numberedList
                        ? PellumBlockCodec::computeNumberedListOrdinal(st->blocks(), index)
                        : 0;
        const BlockTextStyle style = textStyleForBlock(b, dark, TextScale::of(this));
        const bool wantsField = (focused && isTextBlock(b.type())) ||
                                b.type() == PellumBlockType::codeBlock ||
                                (focused && b.type() == PellumBlockType::raw);
        const bool hiddenComment =
            b.type() == PellumBlockType::raw && !focused && htmlCommentPattern().match(b.text()).hasMatch();
        // Text kinds share one look of children, so a typed shortcut keeps the field (its focus,
        // caret and input method) while the row changes its style.
        const int kind = (isTextBlock(b.type()) ? 100 : int(b.type()) * 4) + (wantsField ? 1 : 0) +
                         (hiddenComment ? 2 : 0);
        bool refocus = false;
        if (kind != m_kind) {
            refocus = m_field && m_field->hasFocus();
            clearChildren();
            m_kind = kind;
        }
        if (b.type() != PellumBlockType::todo && m_tick) {
            m_tick->hide();
            m_tick->deleteLater();
            m_tick = nullptr;
        }
        const BlockPadding pad = paddingForBlock(b);
        m_pad = pad;
        // A quote's text stands inside its card, 14 in from the sides and 8 from the top and bottom.
        const int inset = b.type() == PellumBlockType::quote ? kQuoteInsetX : 0;
        const int insetY = b.type() == PellumBlockType::quote ? kQuoteInsetY : 0;
        m_contentLeft = pad.left + markerWidth(b.type()) + inset;
        m_textWidth = std::max(40, contentWidth - m_contentLeft - inset);
        const int top = int(std::lround(pad.top));

        if (b.type() == PellumBlockType::todo) {
            if (!m_tick) m_tick = new PellumTodoTick(m_view, b.id(), this);
            m_tick->showBlock(b, dark, zh);
            m_tick->move(pad.left, top + 3);
            m_tick->show();
        }

        if (hiddenComment) {
            m_height = 0;
            return;
        }

        if (isTextBlock(b.type())) {
            const QString hint = hintForBlock(b, count, focused, zh);
            if (wantsField) {
                ensureField(b, style, hint, dark);
                m_field->setGeometry(m_contentLeft, top + insetY, m_textWidth,
                                     fieldHeight(style, m_textWidth));
                m_height = top + insetY + m_field->height() + insetY + int(std::lround(pad.bottom));
            } else {
                if (!m_preview) {
                    const QString id = b.id();
                    m_preview = new PellumBlockPreview(this, [this, id] { m_view->state()->focusBlock(id); });
                    m_preview->setObjectName(QStringLiteral("pellum_block_preview_") + id);
                    m_preview->show();
                }
                m_preview->m_zh = zh;
                m_preview->setContent(b.text(), hint, style, dark);
                const int h = std::max(24, m_preview->contentHeight(m_textWidth));
                m_preview->setGeometry(m_contentLeft, top + insetY, m_textWidth, h);
                m_height = top + insetY + h + insetY + int(std::lround(pad.bottom));
            }
        } else if (b.type() == PellumBlockType::codeBlock) {
            syncCodeCard(b, index, style, focused, zh, dark, top);
        } else if (b.type() == PellumBlockType::divider) {
            syncDivider(b, index, focused, zh, top);
        } else if (b.type() == PellumBlockType::frontmatter) {
            syncHeaderCard(b, dark, top, contentWidth);
        } else if (b.type() == PellumBlockType::raw) {
            syncRaw(b, style, focused, zh, dark, top, contentWidth);
        } else if (b.type() == PellumBlockType::image) {
            syncImage(b, dark, zh, top, contentWidth);
        }
        // The block changed kind under the caret (a typed fence, a slash command): its new field
        // takes the keyboard focus the old one had, whatever kind of field it is.
        if (refocus && m_field) m_field->setFocus(Qt::OtherFocusReason);
        update();
    }

    int rowHeight() const { return m_height; }

    void refitField() {
        if (!m_field || !isTextBlock(m_type)) return;
        const PellumBlockEditorState* st = m_view->state();
        if (m_index < 0 || m_index >= st->blocks().size()) return;
        const BlockTextStyle style = textStyleForBlock(st->blocks()[m_index], m_dark, TextScale::of(this));
        const int h = fieldHeight(style, m_field->width());
        if (h == m_field->height()) return;
        m_field->resize(m_field->width(), h);
        const int insetY = m_type == PellumBlockType::quote ? kQuoteInsetY : 0;
        m_height = m_field->y() + h + insetY + int(std::lround(m_pad.bottom));
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        QFrame::enterEvent(e);
        m_view->setHovered(m_id, true);
    }
    void leaveEvent(QEvent* e) override {
        QFrame::leaveEvent(e);
        m_view->setHovered(m_id, false);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_lifted) {
            // Lifted while dragged: a solid card with a thin accent border.
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            p.fillPath(path, m_dark ? QColor(0x2A, 0x2A, 0x30) : QColor(Qt::white));
            p.setPen(QPen(alpha(kAccent, 0.55), 1));
            p.drawPath(path);
        }
        paintCards(p);
        if (m_selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.fillPath(path, alpha(kAccent, m_dark ? 0.16 : 0.10));
            p.setPen(QPen(alpha(kAccent, 0.35), 1));
            p.drawPath(path);
        }
        const int top = int(std::lround(m_pad.top));
        if (m_type == PellumBlockType::bulletList) {
            const QRectF dot(m_pad.left + 2, top + 9 + 2, 6, 6);
            p.setPen(Qt::NoPen);
            p.setBrush(mutedColor(m_dark));
            if (m_indent % 2 == 0)
                p.drawEllipse(dot);
            else
                p.drawRect(dot);
        } else if (m_type == PellumBlockType::numberedList) {
            QFont f = QGuiApplication::font();
            f.setPixelSize(TextScale::px(this, 15));
            f.setWeight(QFont::Medium);
            p.setFont(f);
            p.setPen(mutedColor(m_dark));
            BlockTextStyle numberStyle;
            numberStyle.scale = TextScale::of(this);
            numberStyle.px = 15;
            numberStyle.weight = QFont::Medium;
            numberStyle.lineHeight = 1.65;
            const int pad = numberStyle.linePad();
            p.drawText(QRect(m_pad.left, top + 1 + pad, 24, 30), Qt::AlignLeft | Qt::AlignTop,
                       QString::number(m_ordinal) + QLatin1Char('.'));
        } else if (m_type == PellumBlockType::quote) {
            const QRectF card(m_pad.left, top, width() - m_pad.left, m_height - top - m_pad.bottom);
            QPainterPath path;
            path.addRoundedRect(card, 8, 8);
            p.fillPath(path, alpha(kAccent, m_dark ? 0.08 : 0.05));
            p.save();
            p.setClipPath(path);
            p.fillRect(QRectF(card.left(), card.top(), 3.5, card.height()), kAccent);
            p.restore();
        }
    }

private:
    friend class PellumBlockEditorView;

    void clearChildren() {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A to-do keeps its box (and the keyboard on it) whatever its text shows.
            if (w == m_tick) continue;
            m_view->discard(w);
        }
        m_field = nullptr;
        m_preview = nullptr;
        m_image = nullptr;
        m_markdown = nullptr;
        m_card = nullptr;
        m_header = nullptr;
        m_copy = m_del = nullptr;
        m_done = nullptr;
    }

    /// The field shows all its lines: its viewport is the lines' height and one pixel more (the text
    /// field treats a viewport exactly as tall as its lines as one line short, and scrolls). The
    /// lines are measured in the field's own font, which takes its fallback families from the
    /// application's font.
    int fieldHeight(const BlockTextStyle& style, int width,
                    int limit = std::numeric_limits<int>::max()) const {
        const int pad = style.linePad();
        const int room = pad + 1 + fieldBottomMargin(pad);
        const int text = fieldTextHeight(m_field->toPlainText(), m_field->font(), width, limit - room);
        return std::max(24, std::min(limit, text + room));
    }

    /// The height a markdown block's field may take: what the list shows less room for the card's
    /// head and a margin. A longer text (a long table) scrolls inside its field, which then lays out
    /// only the lines it shows: a field as tall as ten thousand lines lays them all out when it is
    /// first painted.
    int rawFieldLimit() const {
        return std::max(kRawFieldMinLimit, m_view->m_scroll->viewport()->height() - kRawFieldRoom);
    }
    static constexpr int kRawFieldMinLimit = 160;
    static constexpr int kRawFieldRoom = 96;

    void ensureField(const PellumBlock& b, const BlockTextStyle& style, const QString& hint, bool dark) {
        PellumBlockEditorState* st = m_view->state();
        if (!m_field) {
            m_field = new PellumBlockField(m_view, b.id(), this);
            m_field->setObjectName((b.type() == PellumBlockType::codeBlock
                                        ? QStringLiteral("pellum_code_input_")
                                        : QStringLiteral("pellum_block_input_")) +
                                   b.id());
            TextEditingValue v = st->hasController(b.id())
                                     ? st->controllerValue(b.id())
                                     : TextEditingValue::withCaret(b.text(), b.text().size());
            if (v.text != b.text()) v = TextEditingValue::withCaret(b.text(), b.text().size());
            nameField(b);
            // Shown and styled while still empty: a change of font or style afterwards would go
            // over every line of a long text again.
            m_field->show();
            m_field->setStyle(style, hint, dark);
            m_field->showValue(v, true);
            return;
        } else {
            TextEditingValue v = st->hasController(b.id())
                                     ? st->controllerValue(b.id())
                                     : TextEditingValue::withCaret(b.text(), b.text().size());
            if (v.text != b.text()) v = TextEditingValue::withCaret(b.text(), v.selectionBase);
            m_field->showValue(v, false);
        }
        nameField(b);
        m_field->setStyle(style, hint, dark);
    }

    /// A block that changes type (a paragraph turned into a heading) is renamed with it.
    void nameField(const PellumBlock& b) {
        const QString name = blockFieldName(b.type(), m_view->state()->widget().strings.isZh());
        if (m_field->accessibleName() != name) m_field->setAccessibleName(name);
    }

    void syncCodeCard(const PellumBlock& b, int index, const BlockTextStyle& style, bool focused, bool zh,
                      bool dark, int top) {
        const int width = m_textWidth;
        if (!m_header) {
            m_header = new QLabel(this);
            QFont f(QStringLiteral("monospace"));
            f.setPixelSize(TextScale::px(this, 11));
            f.setWeight(QFont::DemiBold);
            m_header->setFont(f);
            m_header->show();
            m_copy = new QToolButton(this);
            m_copy->setFocusPolicy(Qt::NoFocus);
            m_copy->setAutoRaise(true);
            m_copy->setIcon(MaterialIcon::icon(QStringLiteral("content_copy"), mutedColor(dark), 16));
            m_copy->show();
            m_del = new QToolButton(this);
            m_del->setFocusPolicy(Qt::NoFocus);
            m_del->setAutoRaise(true);
            m_del->setIcon(MaterialIcon::icon(QStringLiteral("delete"), mutedColor(dark), 16));
            m_del->show();
            const QString id = b.id();
            QObject::connect(m_copy, &QToolButton::clicked, this, [this, id] {
                const auto& blocks = m_view->state()->blocks();
                for (const PellumBlock& blk : blocks)
                    if (blk.id() == id) QGuiApplication::clipboard()->setText(blk.text());
                showSnack(
                    pickText(m_view->state()->widget().strings.isZh(), "已复制代码块", "Copied code block"),
                    1000);
            });
            QObject::connect(m_del, &QToolButton::clicked, this, [this, id] {
                const auto& blocks = m_view->state()->blocks();
                for (int i = 0; i < blocks.size(); ++i)
                    if (blocks[i].id() == id) return m_view->state()->deleteBlockAt(i);
            });
        }
        Q_UNUSED(index);
        m_copy->setObjectName(QStringLiteral("pellum_code_copy_") + b.id());
        m_del->setObjectName(QStringLiteral("pellum_code_delete_") + b.id());
        m_copy->setToolTip(pickText(zh, "复制代码", "Copy code"));
        m_del->setToolTip(pickText(zh, "删除", "Delete"));
        m_header->setText(b.language().isEmpty() ? QStringLiteral("code") : b.language());
        QPalette pal = m_header->palette();
        pal.setColor(QPalette::WindowText, mutedColor(dark));
        m_header->setPalette(pal);
        m_header->setGeometry(12, top + 6, width - 80, 22);
        m_copy->setGeometry(width - 6 - 56, top + 4, 26, 24);
        m_del->setGeometry(width - 6 - 28, top + 4, 26, 24);
        ensureField(b, style, pickText(zh, "// 输入代码...", "// Write code..."), dark);
        const int fieldTop = top + 6 + 22 + 4 + 1 + 12;
        m_field->setGeometry(12, fieldTop, width - 24, fieldHeight(style, width - 24));
        m_cardRect = QRect(0, top, width, fieldTop - top + m_field->height() + 12);
        m_cardFocused = focused;
        m_height = m_cardRect.bottom() + 1 + int(std::lround(m_pad.bottom));
    }

    void syncDivider(const PellumBlock& b, int index, bool focused, bool zh, int top) {
        Q_UNUSED(index);
        m_cardFocused = focused;
        if (focused && !m_del) {
            m_del = new QToolButton(this);
            m_del->setObjectName(QStringLiteral("pellum_divider_delete_") + b.id());
            m_del->setFocusPolicy(Qt::NoFocus);
            m_del->setAutoRaise(true);
            m_del->setIcon(MaterialIcon::icon(QStringLiteral("close"), mutedColor(m_dark), 14));
            m_del->setToolTip(pickText(zh, "删除", "Delete"));
            const QString id = b.id();
            QObject::connect(m_del, &QToolButton::clicked, this, [this, id] {
                const auto& blocks = m_view->state()->blocks();
                for (int i = 0; i < blocks.size(); ++i)
                    if (blocks[i].id() == id) return m_view->state()->deleteBlockAt(i);
            });
            m_del->show();
        } else if (!focused && m_del) {
            m_del->deleteLater();
            m_del = nullptr;
        }
        if (m_del) m_del->setGeometry(m_textWidth - 22, top - 6, 22, 22);
        m_cardRect = QRect(0, top + 4, m_textWidth - (m_del ? 26 : 0), 1);
        m_height = top + 9 + int(std::lround(m_pad.bottom));
    }

    void syncImage(const PellumBlock& b, bool dark, bool zh, int top, int width) {
        PellumInlineImageBlock::Params params;
        params.blockId = b.id();
        params.imageUrl = b.imageUrl();
        params.imageAlt = b.imageAlt();
        params.isDark = dark;
        params.isZh = zh;
        params.vaultPath = m_view->state()->widget().vaultPath;
        params.assetLoader = m_view->state()->widget().assetLoader;
        params.container = m_view->state()->widget().container;
        params.windowWidth = m_view->window()->width();
        const QString id = b.id();
        QPointer<PellumBlockEditorView> view(m_view);
        params.onEditCaption = [view, id] {
            if (view) fireAndForget(editPellumImageCaption(view, view->state(), view->indexOfBlock(id)));
        };
        params.onDelete = [view, id] {
            if (view) view->state()->deleteBlockAt(view->indexOfBlock(id));
        };
        if (!m_image) {
            if (const QImage* shown = m_view->m_shownImages.object(m_view->imageCacheKey(b.imageUrl())))
                params.shownBefore = *shown;
            m_image = new PellumInlineImageBlock(params, this);
            QPointer<PellumInlineImageBlock> block(m_image);
            QObject::connect(m_image, &PellumInlineImageBlock::pictureShown, this,
                             [view, block](const QImage& img) {
                                 if (!view || !block) return;
                                 const qsizetype kb = std::max<qsizetype>(1, img.sizeInBytes() / 1024);
                                 view->m_shownImages.insert(view->imageCacheKey(block->params().imageUrl),
                                                            new QImage(img), kb);
                             });
            QObject::connect(m_image, &PellumInlineImageBlock::heightChanged, this, [view] {
                // A picture or a tile replaced the placeholder: the rows below move.
                if (view) view->layoutRows();
            });
            m_image->show();
        } else {
            m_image->setParams(params);
        }
        const int h = m_image->heightForWidth(width);
        m_image->setGeometry(0, top, width, h);
        m_height = top + h + int(std::lround(m_pad.bottom));
        m_view->m_imageHeights.insert(m_view->imageHeightKey(b, width), h);
    }

    void syncHeaderCard(const PellumBlock& b, bool dark, int top, int width) {
        PellumFrontmatterBlockCard::Params params;
        params.rawText = b.text();
        params.strings = m_view->state()->widget().strings;
        params.isDark = dark;
        const QString id = b.id();
        QPointer<PellumBlockEditorView> view(m_view);
        params.onChanged = [view, id](const QString& text) {
            if (view) view->state()->replaceHeaderText(id, text);
        };
        if (!m_card) {
            m_card = new PellumFrontmatterBlockCard(params, this);
            // The card grows and shrinks on its own (raw mode, tag input): the list follows.
            m_card->installEventFilter(this);
            m_card->show();
        } else if (m_card->params().rawText != params.rawText || m_card->params().isDark != dark ||
                   m_card->params().strings.isZh() != params.strings.isZh()) {
            m_card->setParams(params);
        }
        const int h = std::max(24, m_card->hasHeightForWidth() ? m_card->heightForWidth(width)
                                                               : m_card->sizeHint().height());
        m_card->setGeometry(0, top, width, h);
        m_height = top + h + int(std::lround(m_pad.bottom));
    }

    void syncRaw(const PellumBlock& b, const BlockTextStyle& style, bool focused, bool zh, bool dark, int top,
                 int width) {
        m_cardFocused = focused;
        if (focused) {
            if (!m_header) {
                m_header = new QLabel(this);
                QFont f = QGuiApplication::font();
                f.setPixelSize(TextScale::px(this, 11));
                f.setWeight(QFont::DemiBold);
                m_header->setFont(f);
                m_header->show();
                m_done = new QPushButton(this);
                m_done->setObjectName(QStringLiteral("pellum_raw_done_") + b.id());
                m_done->setFlat(true);
                m_done->setFocusPolicy(Qt::NoFocus);
                m_done->setCursor(Qt::PointingHandCursor);
                QObject::connect(m_done, &QPushButton::clicked, this, [this] {
                    if (m_field) m_field->clearFocus();
                    m_view->state()->clearFocusedBlock();
                });
                m_done->show();
            }
            m_header->setText(blockFieldName(b.type(), zh));
            QPalette pal = m_header->palette();
            pal.setColor(QPalette::WindowText, mutedColor(dark));
            m_header->setPalette(pal);
            m_done->setText(pickText(zh, "完成", "Done"));
            m_header->setGeometry(12, top + 12, width - 100, 20);
            m_done->setGeometry(width - 12 - 64, top + 8, 64, 26);
            m_textWidth = width - 24;
            ensureField(b, style, {}, dark);
            const int limit = rawFieldLimit();
            const int fieldH = fieldHeight(style, width - 24, limit);
            const bool scrolls = fieldH >= limit;
            m_field->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            m_field->setProperty(kScrollsInsideProperty, scrolls);
            m_field->setGeometry(12, top + 12 + 24, width - 24, fieldH);
            m_cardRect = QRect(0, top, width, 12 + 24 + m_field->height() + 12);
            m_height = m_cardRect.bottom() + 1 + int(std::lround(m_pad.bottom));
            return;
        }
        m_cardRect = {};
        KalmoMarkdownView::Params params;
        params.content = b.text();
        params.selectable = false;
        params.vaultPath = m_view->state()->widget().vaultPath;
        params.assetLoader = m_view->state()->widget().assetLoader;
        params.container = m_view->state()->widget().container;
        params.strings = m_view->state()->widget().strings;
        // A long table is built only where the list shows it.
        params.buildOnDemand = true;
        if (!m_markdown) {
            m_markdown = new KalmoMarkdownView(params, this);
            m_markdown->setObjectName(QStringLiteral("pellum_raw_view_") + b.id());
            m_markdown->show();
            // A press anywhere on the rendered block focuses it: the view and what is in it are
            // watched once, the pieces a scroll builds later as they are added.
            watchPresses(m_markdown);
        } else if (m_markdown->params().content != params.content) {
            m_markdown->setParams(params);
        }
        m_markdown->setFixedWidth(width);
        m_anchorShift = m_markdown->buildShown(m_shown.first - top, m_shown.second - top);
        m_markdown->adjustSize();
        const int h = std::max(24, m_markdown->heightForWidth(width) > 0 ? m_markdown->heightForWidth(width)
                                                                         : m_markdown->sizeHint().height());
        m_markdown->setGeometry(0, top, width, h);
        m_height = top + h + int(std::lround(m_pad.bottom));
    }

    void watchPresses(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* w : widget->findChildren<QWidget*>())
            w->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_markdown && event->type() == QEvent::ChildAdded && watched->isWidgetType()) {
            // A widget added inside the rendered block (a piece built, its parts) is watched too.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            auto* parent = static_cast<QWidget*>(watched);
            if (child->isWidgetType() && (parent == m_markdown || m_markdown->isAncestorOf(parent)))
                watchPresses(static_cast<QWidget*>(child));
        }
        if (m_card && watched == m_card && event->type() == QEvent::LayoutRequest) {
            // Only a change of the card's height moves the rows below it.
            const int w = m_card->width();
            const int want =
                m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : m_card->sizeHint().height();
            if (std::max(24, want) == m_card->height()) return QFrame::eventFilter(watched, event);
            QPointer<PellumBlockEditorView> view(m_view);
            QTimer::singleShot(0, m_view, [view] {
                if (view) view->render();
            });
        }
        if (m_markdown && event->type() == QEvent::MouseButtonRelease) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == m_markdown || m_markdown->isAncestorOf(w))) {
                const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
                // Beside the cells the press has opened a paragraph (`takePressBesideTableCells`):
                // its release leaves the caret there.
                if (const auto cell = tableCellOffsetAt(w, at, m_markdown->params().content))
                    m_view->state()->focusBlock(m_id, cell);
                return true;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

public:
    /// A press at `rowPos` on the shown table but on none of its cells (the margin around it, the
    /// space beside its rows), which nothing in the table took: words typed before its first "|" or
    /// after its last would show nowhere, so a paragraph beside it takes them. False for any other
    /// press.
    bool takePressBesideTableCells(QPoint rowPos) {
        if (!m_markdown || m_type != PellumBlockType::raw) return false;
        QWidget* hit = childAt(rowPos);
        if (!hit || !(hit == m_markdown || m_markdown->isAncestorOf(hit))) return false;
        if (tableCellOffsetAt(hit, hit->mapFrom(this, rowPos), m_markdown->params().content)) return false;
        const bool below = m_markdown->mapFrom(this, rowPos).y() >= m_markdown->height() / 2;
        PellumBlockEditorState* state = m_view->state();
        const QList<PellumBlock>& blocks = state->blocks();
        for (int i = 0; i < blocks.size(); ++i) {
            if (blocks[i].id() == m_id) {
                state->openParagraphBeside(i, below);
                return true;
            }
        }
        return false;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && m_type == PellumBlockType::divider)
            m_view->state()->focusBlock(m_id);
        QFrame::mouseReleaseEvent(e);
    }

public:
    void paintCards(QPainter& p) {
        if (m_cardRect.isNull()) return;
        if (m_type == PellumBlockType::divider) {
            p.fillRect(QRect(m_contentLeft, m_cardRect.top(), m_cardRect.width(), 1),
                       m_cardFocused ? alpha(kAccent, 0.7) : faintLine(m_dark));
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(m_cardRect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (m_type == PellumBlockType::codeBlock)
            p.fillPath(path, alpha(m_dark ? QColor(Qt::white) : QColor(Qt::black), 0.03));
        p.setPen(QPen(m_cardFocused ? alpha(kAccent, 0.55) : faintLine(m_dark), 1));
        p.drawPath(path);
        if (m_type == PellumBlockType::codeBlock)
            p.fillRect(QRect(m_cardRect.left() + 1, m_cardRect.top() + 6 + 22 + 4, m_cardRect.width() - 2, 1),
                       faintLine(m_dark));
    }

private:
    PellumBlockEditorView* m_view;
    QString m_id;
    int m_index = -1;
    int m_kind = -1;
    int m_height = 24;
    int m_contentLeft = 0;
    int m_textWidth = 100;
    int m_indent = 0;
    int m_ordinal = 0;
    bool m_checked = false;
    bool m_selected = false;
    bool m_dark = false;
    bool m_cardFocused = false;
    QRect m_cardRect;
    BlockPadding m_pad;
    PellumBlockType m_type = PellumBlockType::paragraph;
    PellumBlockField* m_field = nullptr;
    PellumBlockPreview* m_preview = nullptr;
    PellumTodoTick* m_tick = nullptr;
    PellumInlineImageBlock* m_image = nullptr;
    QLabel* m_header = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_del = nullptr;
    QPushButton* m_done = nullptr;
    KalmoMarkdownView* m_markdown = nullptr;
    PellumFrontmatterBlockCard* m_card = nullptr;
    QPointer<PellumBlockGutter> m_gutter;
    QPointer<QToolButton> m_compactHandle;
    QPointer<QToolButton> m_compactSelect; ///< compact selection mode: the box before the content
    qsizetype m_watchedWidgets = -1;       ///< compact: widgets the long press is watched on
    bool m_lifted = false;

public:
    /// The part of the row the list shows (row coordinates; empty when the row is off screen), set
    /// before `sync`, and how far building what it shows moved the content at its top.
    std::pair<int, int> m_shown{kNothingShown, kNothingShown};
    int m_anchorShift = 0;
    static constexpr int kNothingShown = std::numeric_limits<int>::min() / 4;
};

// ---------------------------------------------------------------------------------------------

QToolButton* PellumBlockRow::tick() const {
    return m_tick;
}

void PellumBlockField::keyPressEvent(QKeyEvent* e) {
    const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    const bool back = e->key() == Qt::Key_Backtab || e->modifiers().testFlag(Qt::ShiftModifier);
    if (tab && e->modifiers().testFlag(Qt::ControlModifier)) {
        // Ctrl+Tab leaves the editor for what follows it, Ctrl+Shift+Tab for what comes before.
        m_view->leaveEditor(!back);
        e->accept();
        return;
    }
    if (!m_composing && m_view->handlePageKey(e, this)) {
        e->accept();
        return;
    }
    const int index = m_view->indexOfBlock(m_id);
    if (e->key() == Qt::Key_Left && e->modifiers() == Qt::NoModifier && index >= 0 &&
        m_view->state()->blocks()[index].type() == PellumBlockType::todo && !textCursor().hasSelection() &&
        textCursor().position() == 0 && !m_composing) {
        // Left from the start of a to-do's text reaches its tick box, which stands before it.
        if (PellumBlockRow* row = m_view->rowFor(m_id); row && row->tick()) {
            row->tick()->setFocus(Qt::OtherFocusReason);
            e->accept();
            return;
        }
    }
    if (tab && index >= 0 && m_view->state()->blocks()[index].type() == PellumBlockType::codeBlock) {
        // Indenting code is an edit of the field's text, so the field's own undo takes it back.
        indentCode(back);
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Undo) && !document()->isUndoAvailable()) {
        // Nothing typed here since the last change of the block's kind or indent: Ctrl+Z takes
        // that change back.
        m_view->state()->undo();
        e->accept();
        return;
    }
    PellumKeyEvent ev;
    ev.key = e->key();
    ev.modifiers = e->modifiers();
    ev.phase = e->isAutoRepeat() ? PellumKeyEvent::Phase::repeat : PellumKeyEvent::Phase::down;
    ev.keypad = e->modifiers().testFlag(Qt::KeypadModifier);
    ev.value = currentValue();
    QPointer<PellumBlockField> self(this);
    if (m_view->state()->handleBlockKeyEvent(m_id, ev) == PellumBlockEditorState::KeyResult::handled) {
        // An indent is a change of the block, not of its text: the next Ctrl+Z takes it back
        // before anything typed earlier.
        if (tab && self) document()->clearUndoRedoStacks();
        e->accept();
        return;
    }
    if (!self) return;
    QPlainTextEdit::keyPressEvent(e);
}

void PellumBlockField::indentCode(bool outdent) {
    const TextEditingValue before = currentValue();
    const TextEditingValue after = PellumMarkdownTextOps::indentCurrentLine(before, outdent);
    if (after.text == before.text) return;
    // One edit replacing only the changed middle.
    const QString& a = before.text;
    const QString& b = after.text;
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    QTextCursor c(document());
    c.beginEditBlock();
    c.setPosition(int(head));
    c.setPosition(int(a.size() - tail), QTextCursor::KeepAnchor);
    c.insertText(b.mid(head, b.size() - tail - head));
    c.endEditBlock();
    QTextCursor caret = textCursor();
    caret.setPosition(int(std::clamp<qsizetype>(after.selectionBase, 0, b.size())));
    caret.setPosition(int(std::clamp<qsizetype>(after.selectionExtent, 0, b.size())),
                      QTextCursor::KeepAnchor);
    setTextCursor(caret);
}

void PellumBlockField::reportChange() {
    if (m_syncing) return;
    PellumBlockEditorState* st = m_view->state();
    const auto& blocks = st->blocks();
    for (int i = 0; i < blocks.size(); ++i) {
        if (blocks[i].id() != m_id) continue;
        st->editBlock(i, currentValue());
        break;
    }
    if (PellumBlockRow* row = m_view->rowFor(m_id); row && row == parentWidget()) {
        row->refitField();
        m_view->layoutRows();
    }
}

void PellumBlockField::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    if (!m_view->m_rendering) m_view->state()->setBlockFocus(m_id, true);
}

void PellumBlockField::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (!m_view->m_rendering) m_view->state()->setBlockFocus(m_id, false);
}

// ---------------------------------------------------------------------------------------------

bool PellumBlockCanvas::pressBesideTableCells(QPoint canvasPos) {
    for (QWidget* w = childAt(canvasPos); w && w != this; w = w->parentWidget())
        if (auto* row = dynamic_cast<PellumBlockRow*>(w))
            return row->takePressBesideTableCells(row->mapFrom(this, canvasPos));
    return false;
}

PellumBlockEditorView::PellumBlockEditorView(PellumBlockEditorState* state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("pellum_block_editor"));
    // One Tab stop for the whole editor: entering it puts the caret back in a block.
    setFocusPolicy(Qt::TabFocus);
    new FocusEntryWatcher(this);
    // F6 brings the focus here when it reaches the notes pane.
    setProperty("kvPaneContent", true);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pellum_block_list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_canvas = new PellumBlockCanvas(this);
    m_scroll->setWidget(m_canvas);
    m_scroll->setWidgetResizable(false);
    m_tail = new QWidget(m_canvas);
    m_tail->setObjectName(QStringLiteral("pellum_editor_canvas_tail"));
    m_tail->setCursor(Qt::IBeamCursor);
    m_tail->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    m_slash = new PellumSlashMenuCard(this);
    m_slash->hide();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Only the view moved: the heights of the last layout still hold.
        m_scrollOnly = true;
        layoutRows();
        m_scrollOnly = false;
    });
    connect(m_state, &PellumBlockEditorState::renderRequested, this, &PellumBlockEditorView::render);
    connect(m_state, &PellumBlockEditorState::focusRequested, this, &PellumBlockEditorView::onFocusRequested);
    connect(m_state, &PellumBlockEditorState::snackBarRequested, this,
            [](const QString& text, int ms) { showSnack(text, ms); });
    render();
}

PellumBlockEditorView::~PellumBlockEditorView() {
    m_rendering = true;
}

void PellumBlockEditorView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A window shown or brought back gives its first control the focus: that is no step into
    // the editor.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        enterEditor();
}

void PellumBlockEditorView::enterEditor() {
    const QList<PellumBlock>& blocks = m_state->blocks();
    int target = -1;
    if (const auto& id = m_state->focusedBlockId()) {
        const int i = indexOfBlock(*id);
        if (i >= 0 && blocks[i].isTextEditable()) target = i;
    }
    for (int i = 0; target < 0 && i < blocks.size(); ++i)
        if (blocks[i].isTextEditable() && blocks[i].type() != PellumBlockType::frontmatter) target = i;
    if (target < 0) {
        if (blocks.isEmpty()) m_state->handleCanvasTailTap();
        return;
    }
    const QString id = blocks[target].id();
    std::optional<qsizetype> caret;
    if (m_state->hasController(id)) caret = m_state->controllerValue(id).selectionExtent;
    m_state->focusBlock(id, caret);
}

void PellumBlockEditorView::holdKeyboard() {
    m_canvas->setFocus(Qt::OtherFocusReason);
}

QWidget* PellumBlockEditorView::focusEntry() {
    enterEditor();
    // Entering renders at once: the focused block's field is built by now.
    const auto& id = m_state->focusedBlockId();
    PellumBlockRow* row = id ? m_rows.value(*id) : nullptr;
    return row && row->field() ? static_cast<QWidget*>(row->field()) : this;
}

void PellumBlockEditorView::leaveEditor(bool forward) {
    // A window that orders its Tab stops itself (the main window takes its panes in reading
    // order, marked "kvOrdersTabStops") is asked to step on from the editor's stop, as Tab would;
    // elsewhere the next control of the focus chain outside the editor takes the focus.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (!p->property("kvOrdersTabStops").toBool()) continue;
        focusNextPrevChild(forward);
        const QWidget* now = QApplication::focusWidget();
        if (now && now != this && !isAncestorOf(now)) return;
        break;
    }
    if (QWidget* next = nextFocusOutside(this, forward))
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool PellumBlockEditorView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (isCompact() && handleLongPress(watched, static_cast<QMouseEvent*>(event))) return true;
        break;
    default:
        break;
    }
    if (watched == m_tail && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_state->handleCanvasTailTap();
        return true;
    }
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layoutRows();
    return QWidget::eventFilter(watched, event);
}

PellumBlockRow* PellumBlockEditorView::rowOf(QObject* watched) const {
    for (auto* w = qobject_cast<QWidget*>(watched); w && w != m_canvas; w = w->parentWidget()) {
        if (w->parentWidget() != m_canvas) continue;
        for (PellumBlockRow* row : m_rows)
            if (row == w) return row;
        return nullptr;
    }
    return nullptr;
}

void PellumBlockEditorView::watchForLongPress(PellumBlockRow* row) {
    const QList<QWidget*> widgets = row->findChildren<QWidget*>();
    if (widgets.size() == row->m_watchedWidgets) return;
    row->m_watchedWidgets = widgets.size();
    row->installEventFilter(this);
    for (QWidget* w : widgets)
        w->installEventFilter(this);
}

bool PellumBlockEditorView::handleLongPress(QObject* watched, QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (event->button() != Qt::LeftButton) return false;
        PellumBlockRow* row = rowOf(watched);
        if (!row) return false;
        // The header block never moves.
        const int i = indexOfBlock(row->blockId());
        if (i < 0 || m_state->blocks()[i].type() == PellumBlockType::frontmatter) return false;
        m_pressRowId = row->blockId();
        m_pressGlobal = global;
        if (!m_longPress) {
            m_longPress = new QTimer(this);
            m_longPress->setObjectName(QStringLiteral("pellum_long_press_timer"));
            m_longPress->setSingleShot(true);
            connect(m_longPress, &QTimer::timeout, this, [this] {
                if (!m_pressRowId || !m_rows.contains(*m_pressRowId) || m_dragId) return;
                m_longPressDragging = true;
                Haptics::mediumImpact(this);
                beginDrag(*m_pressRowId);
                dragMoveTo(m_pressGlobal);
            });
        }
        m_longPress->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        return false;
    }
    case QEvent::MouseMove:
        if (m_longPressDragging) {
            dragMoveTo(global);
            return true;
        }
        // Moving away first is a scroll or a text selection, not a long press.
        if (m_longPress && m_longPress->isActive() &&
            (global - m_pressGlobal).manhattanLength() > QApplication::startDragDistance())
            m_longPress->stop();
        return false;
    case QEvent::MouseButtonRelease:
        if (m_longPress) m_longPress->stop();
        m_pressRowId.reset();
        if (m_longPressDragging && event->button() == Qt::LeftButton) {
            // The release ends the drag; the row under it is not tapped.
            m_longPressDragging = false;
            endDrag(true);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool PellumBlockEditorView::isCompact() const {
    return m_state->widget().compact;
}
bool PellumBlockEditorView::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void PellumBlockEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render();
}

int PellumBlockEditorView::indexOfBlock(const QString& id) const {
    const auto& blocks = m_state->blocks();
    for (int i = 0; i < blocks.size(); ++i)
        if (blocks[i].id() == id) return i;
    return -1;
}

void PellumBlockEditorView::setHovered(const QString& id, bool entered) {
    if (isCompact() || m_dragId) return;
    if (entered) {
        if (m_state->hoveredBlockId() == id) return;
        m_state->setHoveredBlockId(id);
    } else {
        if (m_state->hoveredBlockId() != id) return;
        m_state->setHoveredBlockId(std::nullopt);
    }
    updateGutters();
}

void PellumBlockEditorView::updateGutters() {
    for (PellumBlockRow* row : std::as_const(m_rows)) {
        if (!row->gutter()) continue;
        const QString& id = row->blockId();
        row->gutter()->setShown(m_state->isSelectionMode() || m_state->selectedBlockIds().contains(id) ||
                                m_state->focusedBlockId() == id || m_state->hoveredBlockId() == id ||
                                m_dragId == id);
    }
}

int PellumBlockEditorView::dropGapAt(int canvasY) const {
    // The gap between rows nearest to the pointer: 0 above the first row, n below the last.
    const int n = int(m_rowTops.size()) - 1;
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
        const int mid = (m_rowTops[i] + m_rowTops[i + 1]) / 2;
        if (canvasY < mid) return i;
    }
    return n;
}

void PellumBlockEditorView::beginDrag(const QString& id) {
    m_dragId = id;
    m_dropGap = -1;
    if (PellumBlockRow* row = m_rows.value(id)) row->setLifted(true);
    if (!m_dropLine) {
        m_dropLine = new QWidget(m_canvas);
        m_dropLine->setObjectName(QStringLiteral("pellum_drop_line"));
        m_dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dropLine->setAutoFillBackground(true);
        QPalette pal = m_dropLine->palette();
        pal.setColor(QPalette::Window, kAccent);
        m_dropLine->setPalette(pal);
    }
    if (!m_autoScroll) {
        m_autoScroll = new QTimer(this);
        m_autoScroll->setObjectName(QStringLiteral("pellum_drag_scroll_timer"));
        m_autoScroll->setInterval(16);
        connect(m_autoScroll, &QTimer::timeout, this, [this] {
            // Near the edges of the view the list scrolls while a row is dragged.
            const QPoint local = m_scroll->viewport()->mapFromGlobal(m_lastDragPos);
            const int edge = 40;
            QScrollBar* bar = m_scroll->verticalScrollBar();
            int step = 0;
            if (local.y() < edge)
                step = -std::max(4, (edge - local.y()) / 2);
            else if (local.y() > m_scroll->viewport()->height() - edge)
                step = std::max(4, (local.y() - (m_scroll->viewport()->height() - edge)) / 2);
            if (step == 0) return;
            bar->setValue(bar->value() + step);
            dragMoveTo(m_lastDragPos);
        });
    }
    m_autoScroll->start();
}

void PellumBlockEditorView::dragMoveTo(QPoint globalPos) {
    if (!m_dragId) return;
    m_lastDragPos = globalPos;
    const QPoint inCanvas = m_canvas->mapFromGlobal(globalPos);
    m_dropGap = dropGapAt(inCanvas.y());
    // A header block stays first: nothing drops above it.
    if (!m_state->blocks().isEmpty() && m_state->blocks().first().type() == PellumBlockType::frontmatter)
        m_dropGap = std::max(m_dropGap, 1);
    const int y = m_rowTops.value(m_dropGap, 0);
    const QRect tail = m_tail->geometry();
    m_dropLine->setGeometry(tail.x(), y - 1, tail.width(), 2);
    m_dropLine->show();
    m_dropLine->raise();
}

void PellumBlockEditorView::endDrag(bool drop) {
    if (!m_dragId) return;
    const QString id = *m_dragId;
    m_dragId.reset();
    if (m_autoScroll) m_autoScroll->stop();
    if (m_dropLine) m_dropLine->hide();
    if (PellumBlockRow* row = m_rows.value(id)) row->setLifted(false);
    const int from = indexOfBlock(id);
    if (drop && from >= 0 && m_dropGap >= 0) {
        const int to = m_dropGap > from ? m_dropGap - 1 : m_dropGap;
        m_state->reorderBlock(from, to);
    }
    m_dropGap = -1;
    updateGutters();
}

void PellumBlockEditorView::syncBatchBar() {
    const bool show = m_state->isSelectionMode();
    const bool compact = isCompact();
    const bool zh = m_state->widget().strings.isZh();
    const bool dark = isDark();
    if (show && !m_batchBar) {
        m_batchBar = new QFrame(this);
        m_batchBar->setObjectName(QStringLiteral("pellum_batch_action_bar"));
        m_batchBar->setStyleSheet(
            QStringLiteral("#pellum_batch_action_bar { border: 1px solid %1; border-radius: 10px; "
                           "background: %2; }")
                .arg(alpha(kAccent, 0.40).name(QColor::HexArgb),
                     alpha(kAccent, dark ? 0.14 : 0.07).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(m_batchBar);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        auto* icon = new QLabel(m_batchBar);
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("checklist"), kAccent, 18, devicePixelRatioF()));
        row->addWidget(icon);
        auto* count = new QLabel(m_batchBar);
        count->setObjectName(QStringLiteral("pellum_batch_count"));
        QFont f = font();
        f.setPixelSize(TextScale::px(this, 12.5));
        f.setWeight(QFont::DemiBold);
        count->setFont(f);
        row->addWidget(count);
        row->addStretch(1);
        auto button = [&](const QString& key, const QString& iconName, QColor color,
                          std::function<void()> fn) {
            auto* b = new QToolButton(m_batchBar);
            b->setObjectName(key);
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoRaise(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setToolButtonStyle(iconName.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
            if (!iconName.isEmpty()) b->setIcon(MaterialIcon::icon(iconName, color, 16));
            QPalette pal = b->palette();
            pal.setColor(QPalette::ButtonText, color);
            b->setPalette(pal);
            connect(b, &QToolButton::clicked, this, std::move(fn));
            row->addWidget(b);
            return b;
        };
        button(QStringLiteral("pellum_batch_select_all_btn"), {}, kAccent, [this] {
            if (m_state->selectedBlockIds().size() == m_state->blocks().size())
                m_state->clearBlockSelection();
            else
                m_state->selectAllBlocks();
        });
        button(QStringLiteral("pellum_batch_copy_btn"), QStringLiteral("content_copy"), bodyColor(dark),
               [this] { m_state->copySelectedBlocks(); });
        button(QStringLiteral("pellum_batch_ai_btn"), QStringLiteral("auto_awesome"), kAi,
               [this] { m_state->sendSelectedBlocksToAi(); });
        button(QStringLiteral("pellum_batch_delete_btn"), QStringLiteral("delete"), kDestructive,
               [this] { m_state->deleteSelectedBlocks(); });
        button(QStringLiteral("pellum_batch_clear_btn"), QStringLiteral("close"), mutedColor(dark),
               [this] { m_state->clearBlockSelection(); });
    }
    if (!show) {
        if (m_batchBar) {
            m_batchBar->hide();
            m_batchBar->setParent(nullptr);
            m_batchBar->deleteLater();
            m_batchBar = nullptr;
        }
        m_scroll->setGeometry(rect());
        return;
    }
    const int n = int(m_state->selectedBlockIds().size());
    const bool all = n == m_state->blocks().size();
    m_batchBar->findChild<QLabel*>(QStringLiteral("pellum_batch_count"))
        ->setText(zh ? QStringLiteral("已选 %1 块").arg(n) : QStringLiteral("%1 selected").arg(n));
    auto text = [&](const char* key, const QString& t, const QString& tip = {}) {
        auto* b = m_batchBar->findChild<QToolButton*>(QLatin1String(key));
        if (!t.isEmpty()) b->setText(t);
        b->setToolTip(tip.isEmpty() ? t : tip);
        b->setAccessibleName(tip.isEmpty() ? t : tip);
    };
    text("pellum_batch_select_all_btn", all ? pickText(zh, "取消全选", "None") : pickText(zh, "全选", "All"));
    text("pellum_batch_copy_btn", pickText(zh, "复制", "Copy"));
    text("pellum_batch_ai_btn", pickText(zh, "发给 AI", "Ask AI"));
    text("pellum_batch_delete_btn", pickText(zh, "删除", "Delete"));
    text("pellum_batch_clear_btn", {}, pickText(zh, "退出多选", "Clear selection"));
    const int side = compact ? 12 : 28;
    const int columnW = compact ? width() : std::min(kMaxColumnWidth, width());
    const int columnX = (width() - columnW) / 2;
    const int barH = m_batchBar->sizeHint().height();
    m_batchBar->setGeometry(columnX + side, 4, columnW - 2 * side, barH);
    m_batchBar->show();
    m_scroll->setGeometry(0, 4 + barH + 6, width(), height() - (4 + barH + 6));
}

void PellumBlockEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::ApplicationFontChange) {
        m_heights.clear();
        m_lineMetrics.clear();
        for (PellumBlockRow* row : std::as_const(m_rows))
            row->m_kind = -1;
        render();
    }
}

void PellumBlockEditorView::render() {
    if (!m_state->isMounted()) return;
    m_rendering = true;
    // Rows of blocks that are gone (or changed identity) go; the others follow their block.
    QSet<QString> ids;
    if (!m_rows.isEmpty()) {
        for (const PellumBlock& b : m_state->blocks())
            if (m_rows.contains(b.id())) ids.insert(b.id());
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!ids.contains(it.key())) {
            discard(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Measurements of blocks that are gone (another note was opened) are dropped now and then.
    if (m_heights.size() > 2 * m_state->blocks().size() + 256) {
        QSet<QString> live;
        live.reserve(m_heights.size());
        for (const PellumBlock& b : m_state->blocks())
            if (m_heights.contains(b.id())) live.insert(b.id());
        m_heights.removeIf([&live](const auto& it) { return !live.contains(it.key()); });
    }
    m_rendering = false;
    syncBatchBar();
    layoutRows();
    placeSlashCard();
    // The state places the caret after the frame (a queued call made during the operation); pick it
    // up once that has run.
    if (!m_caretSyncQueued) {
        m_caretSyncQueued = true;
        runAfterQueuedCalls(this, [this] {
            m_caretSyncQueued = false;
            syncFocusedCaret();
        });
    }
}

bool PellumBlockEditorView::pressIsBetweenBlocks(QPoint canvasPos) const {
    // A block's shown text acts on the release (the caret goes where it was tapped) and a button or
    // a field takes the press itself: those are no gap. The space below the last block has its own
    // tap (a paragraph at the end).
    for (QWidget* w = m_canvas->childAt(canvasPos); w && w != m_canvas; w = w->parentWidget()) {
        if (w == m_tail || dynamic_cast<PellumBlockPreview*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<KalmoMarkdownView*>(w))
            return false;
    }
    return true;
}

void PellumBlockEditorView::focusBlockNearest(QPoint canvasPos) {
    const QList<PellumBlock>& blocks = m_state->blocks();
    const int n = int(blocks.size());
    if (m_rowTops.size() != n + 1) return;
    const int y = canvasPos.y();
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < n; ++i) {
        if (!blocks[i].isTextEditable() || blocks[i].type() == PellumBlockType::frontmatter) continue;
        const int top = m_rowTops[i];
        const int bottom = m_rowTops[i + 1];
        const int distance = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0) {
        // Only pictures and rules: a paragraph is opened at the end, as a tap below them does.
        m_state->handleCanvasTailTap();
        return;
    }
    // Above the block's middle the caret goes to its start, else to its end.
    const bool atStart = y < (m_rowTops[best] + m_rowTops[best + 1]) / 2;
    if (blocks[best].type() == PellumBlockType::raw) {
        // A table shows its cells, not its source: words typed before its first "|" or after its
        // last would show nowhere. They go into a paragraph of their own beside it.
        m_state->openParagraphBeside(best, !atStart);
        return;
    }
    m_state->focusBlock(blocks[best].id(), atStart ? 0 : blocks[best].text().size());
}

void PellumBlockEditorView::scrollToTop() {
    m_scroll->verticalScrollBar()->setValue(0);
}

void PellumBlockEditorView::syncFocusedCaret() {
    const auto& id = m_state->focusedBlockId();
    if (!id || !m_state->hasController(*id)) return;
    PellumBlockRow* row = m_rows.value(*id);
    if (!row || !row->field()) return;
    const TextEditingValue v = m_state->controllerValue(*id);
    if (v.text != row->field()->toPlainText()) return;
    const TextEditingValue shown = row->field()->currentValue();
    if (shown.selectionBase != v.selectionBase || shown.selectionExtent != v.selectionExtent)
        row->field()->showValue(v, true);
}

void PellumBlockEditorView::queueCaretReveal() {
    if (m_caretRevealQueued) return;
    m_caretRevealQueued = true;
    // After the state's render of the change (queued by the edit) has laid the rows out.
    runAfterQueuedCalls(this, [this] {
        m_caretRevealQueued = false;
        revealCaret();
    });
}

void PellumBlockEditorView::revealCaret() {
    auto* field = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    if (!field || !m_canvas->isAncestorOf(field) || m_dragId) return;
    const QRect caret = field->cursorRect();
    const QPoint top = field->viewport()->mapTo(m_canvas, caret.topLeft());
    // The caret's line with some room below it, and nothing scrolled when it already shows.
    const int margin = std::max(caret.height(), 24);
    m_scroll->ensureVisible(top.x(), top.y() + caret.height() / 2, 0, caret.height() / 2 + margin);
}

bool PellumBlockEditorView::handlePageKey(QKeyEvent* e, QPlainTextEdit* field) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    const bool page = (key == Qt::Key_PageDown || key == Qt::Key_PageUp) && mods == Qt::NoModifier;
    const bool toEnd = (key == Qt::Key_Home || key == Qt::Key_End) && mods == Qt::ControlModifier;
    if (!page && !toEnd) return false;
    const QList<PellumBlock>& blocks = m_state->blocks();
    const int n = int(blocks.size());
    const auto editable = [&](int i) {
        return i >= 0 && i < n && blocks[i].isTextEditable() && blocks[i].type() != PellumBlockType::frontmatter;
    };
    const bool down = key == Qt::Key_PageDown || key == Qt::Key_End;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The first (or last) block that takes text, the caret at its start (or end); in the field
    // pressed in, the caret moves at once (what is typed next goes there).
    const auto focusEdge = [&](bool last) {
        for (int k = 0; k < n; ++k) {
            const int i = last ? n - 1 - k : k;
            if (!editable(i)) continue;
            if (PellumBlockRow* row = m_rows.value(blocks[i].id()); row && row->field() == field) {
                QTextCursor cursor = field->textCursor();
                cursor.movePosition(last ? QTextCursor::End : QTextCursor::Start);
                field->setTextCursor(cursor);
                queueCaretReveal();
                return;
            }
            m_state->focusBlock(blocks[i].id(), last ? qsizetype(blocks[i].text().size()) : qsizetype(0));
            return;
        }
    };
    const int viewH = m_scroll->viewport()->height();
    if (toEnd) {
        if (!down) {
            bar->setValue(bar->minimum());
        } else {
            // The last block already in view only takes the caret; one further down is reached by
            // scrolling to the end (its row is built only near the view).
            int last = n - 1;
            while (last >= 0 && !editable(last))
                --last;
            const bool inView = last >= 0 && m_rowTops.size() == n + 1 &&
                                m_rowTops[last] < bar->value() + viewH && m_rowTops[last + 1] > bar->value();
            if (!inView) bar->setValue(bar->maximum());
        }
        focusEdge(down);
        return true;
    }
    // A page further, the caret in the block that now stands where it was on screen.
    const int caretY = std::clamp(
        field->viewport()->mapTo(m_scroll->viewport(), field->cursorRect().center()).y(), 0, std::max(0, viewH - 1));
    const int before = bar->value();
    bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    if (bar->value() == before) {
        // Nothing left to scroll: the caret goes to the end (or the start) of the note.
        focusEdge(down);
        return true;
    }
    const int top = bar->value();
    const int y = top + caretY;
    if (m_rowTops.size() != n + 1) return true;
    int i = 0;
    while (i + 1 < n && m_rowTops[i + 1] <= y)
        ++i;
    // A block that starts above the page would scroll the view back to its start: the next one.
    if (m_rowTops[i] < top && i + 1 < n && m_rowTops[i + 1] < top + viewH) ++i;
    for (int k = 0; k < n; ++k) {
        // The nearest block that takes text, looking the way the page went first.
        for (const int j : {down ? i + k : i - k, down ? i - k : i + k}) {
            if (!editable(j) || m_rowTops[j + 1] <= top || m_rowTops[j] >= top + viewH) continue;
            m_state->focusBlock(blocks[j].id(), qsizetype(0));
            return true;
        }
    }
    return true;
}

QString PellumBlockEditorView::imageCacheKey(const QString& imageUrl) const {
    return m_state->widget().vaultPath.value_or(QString()) + QLatin1Char('\n') + imageUrl;
}

QString PellumBlockEditorView::imageHeightKey(const PellumBlock& b, int width) const {
    return imageCacheKey(b.imageUrl()) + QLatin1Char('\n') + b.imageAlt() + QLatin1Char('\n') +
           QString::number(width);
}

size_t PellumBlockEditorView::heightKey(const PellumBlock& b, int width) const {
    const bool focused = m_state->focusedBlockId() == b.id();
    return qHashMulti(0, b.text(), int(b.type()), b.indent(), b.checked(), width, focused,
                      m_state->blocks().size() == 1, isCompact() && m_state->isSelectionMode(),
                      TextScale::of(this));
}

int PellumBlockEditorView::rowHeightFor(int index, int width) {
    const PellumBlock& b = m_state->blocks()[index];
    if (!m_heights.isEmpty()) {
        // Measured when its row was built, and nothing it shows changed since.
        const auto it = m_heights.constFind(b.id());
        if (it != m_heights.constEnd() && it->key == heightKey(b, width)) return it->height;
    }
    // A built row knows its height (a field refits itself as its text grows).
    if (PellumBlockRow* row = m_rows.value(b.id()); row && row->m_index == index) return row->rowHeight();
    const bool focused = m_state->focusedBlockId() == b.id();
    // An empty block shows a hint that depends on its neighbours; an image the size it last had.
    if (b.text().isEmpty() || b.type() == PellumBlockType::image) return estimateRowHeight(b, width, focused);
    const double scale = m_layoutScale > 0 ? m_layoutScale : TextScale::of(this);
    if (m_estimates.size() != m_state->blocks().size()) m_estimates.resize(m_state->blocks().size());
    Estimate& e = m_estimates[index];
    // Holding the text keeps its buffer alive, so a block sharing it has exactly this text.
    if (e.text.constData() != b.text().constData() || e.text.size() != b.text().size() || e.width != width ||
        e.scale != scale || e.type != int(b.type()) || e.indent != b.indent() || e.checked != b.checked() ||
        e.focused != focused) {
        e = Estimate{b.text(), width, scale, int(b.type()), b.indent(), b.checked(), focused,
                     estimateRowHeight(b, width, focused)};
    }
    return e.height;
}

const PellumBlockEditorView::LineMetrics& PellumBlockEditorView::lineMetricsFor(const PellumBlock& b) {
    const double scale = m_layoutScale > 0 ? m_layoutScale : TextScale::of(this);
    if (m_lineMetricsScale != scale) {
        m_lineMetrics.clear();
        m_lineMetricsScale = scale;
    }
    // Ticked to-dos are struck through, which does not change the metrics.
    const int styleKey = int(b.type());
    auto it = m_lineMetrics.constFind(styleKey);
    if (it != m_lineMetrics.constEnd()) return *it;
    const BlockTextStyle style = textStyleForBlock(b, false, scale);
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    LineMetrics m;
    // Advances of ordinary text rather than the font's average character width, which a family
    // list holding an ideograph font puts near a whole em; line heights as a preview lays them out
    // (at least the line spacing, taller where a fallback font stands taller).
    static const QString latin = QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789.");
    static const QString ideographs = QStringLiteral("这是一个中文段落，用来估计宽度。");
    const auto lineHeight = [&font](const QString& sample) {
        QTextLayout layout(sample, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        const qreal h = line.isValid() ? line.height() : 0;
        layout.endLayout();
        return int(std::ceil(h));
    };
    m.lineSpacing = std::max(QFontMetrics(font).lineSpacing(), lineHeight(latin));
    m.wideLineSpacing = std::max(m.lineSpacing, lineHeight(latin + ideographs));
    m.linePad = style.linePad();
    m.wide = std::max<qreal>(1, fm.horizontalAdvance(ideographs) / ideographs.size());
    m.narrow = std::max<qreal>(1, fm.horizontalAdvance(latin) / latin.size());
    return *m_lineMetrics.insert(styleKey, m);
}

int PellumBlockEditorView::estimateTextHeight(const QString& text, const LineMetrics& m, int width) const {
    // Lines from the advance the characters are likely to take: markup counts as text, so the
    // estimate leans to more lines rather than fewer.
    int height = 0;
    qreal advance = 0;
    bool wide = false;
    const auto closeLine = [&] {
        const int lines = std::max(1, int(std::ceil(advance / std::max(1, width))));
        height += lines * (wide ? m.wideLineSpacing : m.lineSpacing);
        advance = 0;
        wide = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u']' && i + 1 < text.size() && text.at(i + 1) == u'(') {
            // A link shows its text, not its target.
            const qsizetype close = text.indexOf(u')', i + 2);
            const qsizetype newline = text.indexOf(u'\n', i + 2);
            if (close > 0 && (newline < 0 || close < newline)) {
                i = close;
                continue;
            }
        }
        if (u == u'\n') {
            closeLine();
        } else if (u < 0x2E80) {
            advance += m.narrow;
        } else if (!QChar::isLowSurrogate(u)) {
            advance += m.wide;
            wide = true;
        }
    }
    closeLine();
    return height + 2 * m.linePad;
}

int PellumBlockEditorView::estimateRowHeight(const PellumBlock& b, int width, bool focused) {
    const BlockPadding pad = paddingForBlock(b);
    int h = int(std::lround(pad.top)) + int(std::lround(pad.bottom));
    const int textWidth = std::max(40, width - pad.left - markerWidth(b.type()));
    switch (b.type()) {
    case PellumBlockType::codeBlock:
        return h + 6 + 22 + 4 + 1 + 12 +
               std::max(24, estimateTextHeight(b.text(), lineMetricsFor(b), textWidth - 24)) + 12;
    case PellumBlockType::divider:
        return h + 9;
    case PellumBlockType::image:
        // The height it had when last built at this width, else the placeholder's.
        return h + m_imageHeights.value(imageHeightKey(b, width), PellumInlineImageBlock::kPlaceholderHeight);
    case PellumBlockType::raw:
    case PellumBlockType::frontmatter:
        if (!focused && b.type() == PellumBlockType::raw && htmlCommentPattern().match(b.text()).hasMatch())
            return 0;
        return h + estimateTextHeight(b.text(), lineMetricsFor(b), width) + (focused ? 48 : 0);
    default:
        break;
    }
    const QString shown = b.text().isEmpty() ? hintForBlock(b, int(m_state->blocks().size()), focused,
                                                            m_state->widget().strings.isZh())
                                             : b.text();
    if (b.type() == PellumBlockType::quote)
        return h + 2 * kQuoteInsetY +
               std::max(24, estimateTextHeight(shown, lineMetricsFor(b),
                                               std::max(40, textWidth - 2 * kQuoteInsetX)));
    return h + std::max(24, estimateTextHeight(shown, lineMetricsFor(b), textWidth));
}

void PellumBlockEditorView::layoutRows() {
    if (m_rendering || !m_state->isMounted()) return;
    m_rendering = true;
    m_layoutScale = TextScale::of(this);
    // A pass can leave the list scrolled elsewhere than it was laid out for (the canvas shrank under
    // a view at its end): lay out again for where the scroll bar settled.
    for (int pass = 0; pass < 3 && layoutPass(); ++pass) {
    }
    m_layoutScale = 0;
    releaseParked();
    m_rendering = false;
}

void PellumBlockEditorView::discard(QWidget* w) {
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (w == focus || w->isAncestorOf(focus))) {
        // It keeps the keyboard until the layout has built the field that takes it over.
        m_parked.append(w);
        return;
    }
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

void PellumBlockEditorView::releaseParked() {
    if (m_parked.isEmpty()) return;
    const QList<QPointer<QWidget>> parked = std::exchange(m_parked, {});
    const QWidget* focus = QApplication::focusWidget();
    const bool holdsFocus = std::any_of(parked.begin(), parked.end(), [focus](const QPointer<QWidget>& w) {
        return w && focus && (w == focus || w->isAncestorOf(focus));
    });
    if (holdsFocus) {
        // Straight to the focused block's new field: a reader hears the one field the caret lands in.
        // The canvas holds the focus only when no field takes it (the block went, or shows none).
        QWidget* next = m_canvas;
        if (const auto& id = m_state->focusedBlockId())
            if (PellumBlockRow* row = m_rows.value(*id); row && row->field()) next = row->field();
        const bool rendering = std::exchange(m_rendering, true);
        next->setFocus(Qt::OtherFocusReason);
        m_rendering = rendering;
    }
    for (const QPointer<QWidget>& w : parked) {
        if (!w) continue;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}

bool PellumBlockEditorView::layoutPass() {
    const int viewportW = m_scroll->viewport()->width();
    const bool compact = isCompact();
    const int columnW = compact ? viewportW : std::min(kMaxColumnWidth, viewportW);
    const int columnX = compact ? 0 : (viewportW - columnW) / 2;
    const int insetL = compact ? 16 : 8, insetT = compact ? 8 : 14, insetR = compact ? 16 : 28, insetB = 40;
    const int gutter = compact ? 0 : kGutterWidth;
    const int rowX = columnX + insetL;
    const int rowW = std::max(80, columnW - insetL - insetR);
    const int contentW = rowW - gutter;

    const auto& blocks = m_state->blocks();
    const int n = int(blocks.size());
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int scrollY = bar->value();
    const int viewH = m_scroll->viewport()->height();
    const std::optional<QString>& focusedId = m_state->focusedBlockId();
    const bool selectionMode = m_state->isSelectionMode();

    // 1. Every block's height as far as it is known without building its row, and the block at the
    // top of the view (the anchor): it stays where it is on screen whatever the measuring below finds.
    // When only the view moved, the heights of the last layout are taken as they are.
    const bool reuse = m_scrollOnly && m_layoutHeights.size() == n && m_layoutWidth == contentW;
    m_layoutHeights.resize(n);
    m_layoutWidth = contentW;
    int anchor = n, anchorTop = -1, focusedIndex = -1, dragIndex = -1;
    int y = insetT;
    for (int i = 0; i < n; ++i) {
        const int h = reuse ? m_layoutHeights[i] : rowHeightFor(i, contentW);
        m_layoutHeights[i] = h;
        if (anchorTop < 0 && y + h > scrollY) {
            anchor = i;
            anchorTop = y;
        }
        if (focusedId && focusedIndex < 0 && blocks[i].id() == *focusedId) focusedIndex = i;
        if (m_dragId && dragIndex < 0 && blocks[i].id() == *m_dragId) dragIndex = i;
        y += h;
    }
    if (anchorTop < 0) anchorTop = y;
    int offset = scrollY - anchorTop;

    // 2. Rows within kRowMargin of the view are built, which measures them, outwards from the
    // anchor; so are the focused row and a dragged one wherever they are.
    QList<int> built;
    // `relTop`: the row's top from the anchor's (rows off screen are built showing nothing).
    const auto build = [&](int i, int relTop) {
        const PellumBlock& b = blocks[i];
        PellumBlockRow* row = m_rows.value(b.id());
        if (!row) {
            row = new PellumBlockRow(this, b.id(), m_canvas);
            m_rows.insert(b.id(), row);
        }
        row->m_shown = relTop == PellumBlockRow::kNothingShown
                           ? std::pair(relTop, relTop)
                           : std::pair(offset - relTop, offset + viewH - relTop);
        row->m_anchorShift = 0;
        // Compact: the focused block carries a handle button after its content (no gutter), and in
        // selection mode a selection box stands before the content, 6 apart from it.
        const bool compactHandle = compact && i == focusedIndex && !selectionMode;
        const int selectW = compact && selectionMode ? kCompactSelectBox + 6 : 0;
        row->sync(i, (compactHandle ? contentW - 32 : contentW) - selectW);
        const int h = row->rowHeight();
        m_layoutHeights[i] = h;
        m_heights.insert(b.id(), {heightKey(b, contentW), h});
        built.append(i);
        return h;
    };
    const int from = offset - kRowMargin, to = offset + viewH + kRowMargin; // from the anchor's top
    for (int i = anchor, top = 0; i < n && top <= to; ++i)
        top += build(i, top);
    for (int i = anchor - 1, bottom = 0; i >= 0 && bottom >= from; --i)
        bottom -= build(i, bottom - m_layoutHeights[i]);
    if (focusedIndex >= 0 && !built.contains(focusedIndex))
        build(focusedIndex, PellumBlockRow::kNothingShown);
    if (dragIndex >= 0 && !built.contains(dragIndex)) build(dragIndex, PellumBlockRow::kNothingShown);
    // A long block at the top whose parts above the view were built moved what is on screen.
    if (anchor < n)
        if (PellumBlockRow* row = m_rows.value(blocks[anchor].id())) offset += row->m_anchorShift;

    // 3. Tops from the heights now known; the built rows take their places.
    m_rowTops.resize(n + 1);
    y = insetT;
    for (int i = 0; i < n; ++i) {
        m_rowTops[i] = y;
        y += m_layoutHeights[i];
    }
    m_rowTops[n] = y;
    QSet<QString> keep;
    keep.reserve(built.size());
    for (const int i : std::as_const(built)) {
        const PellumBlock& b = blocks[i];
        PellumBlockRow* row = m_rows.value(b.id());
        const bool focused = i == focusedIndex;
        const int top = m_rowTops[i];
        const int h = m_layoutHeights[i];
        const bool compactHandle = compact && focused && !selectionMode;
        const bool compactSelect = compact && selectionMode;
        const int selectW = compactSelect ? kCompactSelectBox + 6 : 0;
        row->setGeometry(rowX + gutter + selectW, top, contentW - selectW, h);
        row->setVisible(h > 0);
        if (compact) watchForLongPress(row);
        if (compactSelect) {
            if (!row->m_compactSelect) {
                auto* box = new QToolButton(m_canvas);
                box->setObjectName(QStringLiteral("pellum_select_box_") + b.id());
                box->setFocusPolicy(Qt::NoFocus);
                box->setAutoRaise(true);
                box->setCursor(Qt::PointingHandCursor);
                box->setIconSize(QSize(kCompactSelectBox, kCompactSelectBox));
                const QString id = b.id();
                connect(box, &QToolButton::clicked, this, [this, id] { m_state->toggleBlockSelected(id); });
                row->m_compactSelect = box;
                box->show();
            }
            const bool selected = m_state->selectedBlockIds().contains(b.id());
            row->m_compactSelect->setIcon(MaterialIcon::icon(
                selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                selected ? kAccent : mutedColor(isDark()), kCompactSelectBox));
            row->m_compactSelect->setProperty("selected", selected);
            row->m_compactSelect->setGeometry(rowX, top + int(std::lround(paddingForBlock(b).top)) + 2,
                                              kCompactSelectBox, kCompactSelectBox);
            row->m_compactSelect->setVisible(h > 0);
        } else if (row->m_compactSelect) {
            row->m_compactSelect->deleteLater();
            row->m_compactSelect = nullptr;
        }
        if (!compact) {
            if (!row->m_gutter) {
                row->m_gutter = new PellumBlockGutter(this, b.id(), m_canvas);
                row->m_gutter->show();
            }
            row->m_gutter->setGeometry(rowX, top, gutter, std::max(h, 26));
            row->m_gutter->setVisible(h > 0);
            const bool selected = m_state->selectedBlockIds().contains(b.id());
            const bool shown = selectionMode || selected || focused || m_state->hoveredBlockId() == b.id() ||
                               m_dragId == b.id();
            row->m_gutter->sync(int(std::lround(paddingForBlock(b).top)) + 1, selectionMode, selected, shown,
                                m_state->widget().strings.isZh(), isDark());
        } else if (row->m_gutter) {
            row->m_gutter->deleteLater();
            row->m_gutter = nullptr;
        }
        if (compactHandle && !row->m_compactHandle) {
            auto* b = new QToolButton(row);
            b->setObjectName(QStringLiteral("pellum_compact_handle_") +
                             b->parentWidget()->objectName().mid(18));
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoRaise(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setIcon(MaterialIcon::icon(QStringLiteral("drag_indicator"), mutedColor(isDark()), 18));
            const QString id = b->parentWidget()->objectName().mid(18);
            connect(b, &QToolButton::clicked, this, [this, id] {
                fireAndForget(showPellumBlockActionMenu(this, m_state, indexOfBlock(id)));
            });
            row->m_compactHandle = b;
            b->show();
        } else if (!compactHandle && row->m_compactHandle) {
            row->m_compactHandle->deleteLater();
            row->m_compactHandle = nullptr;
        }
        if (row->m_compactHandle)
            row->m_compactHandle->setGeometry(contentW - 28, int(std::lround(paddingForBlock(b).top)), 26,
                                              26);
        keep.insert(b.id());
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!keep.contains(it.key())) {
            discard(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    m_tail->setGeometry(rowX, y, rowW, kCanvasTailHeight);
    y += kCanvasTailHeight + insetB;
    // Always scrollable: at least one pixel taller than the view.
    m_canvas->resize(viewportW, std::max(y, viewH + 1));
    m_canvas->update();

    // 4. Measuring moved the anchor by what the estimates above it were off: scroll by as much.
    const int target = std::max(0, m_rowTops[anchor] + offset);
    if (bar->value() != target) bar->setValue(target);
    return bar->value() != scrollY && bar->value() != target;
}

void PellumBlockEditorView::onFocusRequested(const QString& id) {
    layoutRows();
    PellumBlockRow* row = m_rows.value(id);
    if (!row || !row->field()) return;
    // A markdown block whose field scrolls inside itself shows its whole card (it fits the list).
    if (row->field()->property(kScrollsInsideProperty).toBool()) m_scroll->ensureWidgetVisible(row, 0, 0);
    m_scroll->ensureWidgetVisible(row->field(), 0, 20);
    row->field()->showValue(m_state->controllerValue(id), true);
    m_rendering = true;
    row->field()->setFocus(Qt::OtherFocusReason);
    m_rendering = false;
}

void PellumBlockEditorView::placeSlashCard() {
    if (!m_state->isSlashMenuOpen()) {
        m_slash->hide();
        return;
    }
    const QList<PellumBlockCommandItem> items = m_state->slashItems();
    PellumSlashMenuCard::Params p;
    p.items = items;
    p.highlightedIndex =
        items.isEmpty() ? 0 : std::clamp(m_state->slashHighlightedIndex(), 0, int(items.size()) - 1);
    p.strings = m_state->widget().strings;
    const QString blockId = *m_state->slashBlockId();
    p.onSelect = [this, blockId](PellumInsertAction a) { m_state->executeSlashSelection(blockId, a); };
    p.onDismiss = [this] { m_state->dismissSlashMenu(); };
    m_slash->setParams(p);
    const int viewportW = m_scroll->viewport()->width();
    const bool compact = isCompact();
    const int columnX = compact ? 0 : (viewportW - std::min(kMaxColumnWidth, viewportW)) / 2;
    m_slash->adjustSize();
    m_slash->move(columnX + (compact ? 16 : 32), height() - 8 - m_slash->height());
    m_slash->show();
    m_slash->raise();
}

} // namespace kv
