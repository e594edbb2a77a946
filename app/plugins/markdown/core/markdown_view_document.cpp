#include "markdown_view_document.h"

#include "core/text_scale.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "utils/markdown_comments.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <cstring>
#include <md4c.h>

namespace kv {

// ---------------------------------------------------------------------------------------------
// Preparing the body
// ---------------------------------------------------------------------------------------------

namespace {

/// `line` without the white space (as JavaScript counts it) at either end.
QStringView trimmedView(QStringView line) {
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && js::isSpace(line.at(b).unicode()))
        ++b;
    while (e > b && js::isSpace(line.at(e - 1).unicode()))
        --e;
    return line.mid(b, e - b);
}

bool isFenceLine(QStringView line) {
    const QStringView t = trimmedView(line);
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

/// The prepared body, and for each of its lines the input line it came from (-1 for an inserted
/// blank).
struct PreparedBody {
    QString text;
    QList<int> sourceLine;
};

PreparedBody prepareBody(const QString& text) {
    static const js::Regex imageLine = js::regex(QStringLiteral("^\\s*!\\[[^\\]]*\\]\\([^)]+\\)\\s*$"));
    PreparedBody out;
    out.text.reserve(text.size() + 16);
    bool inFence = false;
    bool lastBlank = true; // whether the last line written is blank (none written yet: no blank needed)
    bool anyWritten = false;
    auto write = [&](QStringView line, int source) {
        if (anyWritten) out.text += u'\n';
        out.text += line;
        out.sourceLine << source;
        lastBlank = trimmedView(line).isEmpty();
        anyWritten = true;
    };
    // Lines as "\r\n" folded to "\n" and a split at "\n" give them, one view at a time.
    qsizetype start = 0;
    int index = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last) end = text.size();
        QStringView line = QStringView(text).mid(start, end - start);
        if (!last && line.endsWith(u'\r')) line.chop(1);
        if (isFenceLine(line)) {
            inFence = !inFence;
        } else if (!inFence && line.contains(u"![") && imageLine.match(line.toString()).hasMatch()) {
            if (anyWritten && !lastBlank) write(QStringView(), -1);
            write(trimmedView(line), index);
            // A blank after it unless the next input line is blank (or there is none).
            if (!last) {
                qsizetype nextEnd = text.indexOf(u'\n', end + 1);
                const bool nextLast = nextEnd < 0;
                if (nextLast) nextEnd = text.size();
                QStringView next = QStringView(text).mid(end + 1, nextEnd - end - 1);
                if (!nextLast && next.endsWith(u'\r')) next.chop(1);
                if (!trimmedView(next).isEmpty()) write(QStringView(), -1);
            }
            start = end + 1;
            ++index;
            continue;
        }
        write(line, index);
        start = end + 1;
        ++index;
    }
    return out;
}

} // namespace

QString normalizeMarkdownBlocksForDisplay(const QString& text) {
    return prepareBody(text).text;
}

bool shouldShowMarkdownImageCaption(const QString& alt) {
    static const js::Regex digits = js::regex(QStringLiteral("^\\d+$"));
    static const js::Regex cameraName =
        js::regex(QStringLiteral("^(img|pxl|dsc|mvimg|screenshot|wx_camera|mmexport|photo)[_\\-\\s]?\\d*"),
                  QRegularExpression::CaseInsensitiveOption);
    const QString t = js::trim(alt);
    if (t.isEmpty()) return false;
    if (digits.match(t).hasMatch()) return false;
    if (cameraName.match(t).hasMatch()) return false;
    const QString lower = t.toLower();
    return lower != u"image" && lower != u"图片" && lower != u"image alt";
}

// ---------------------------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------------------------

MarkdownViewType MarkdownViewType::compact() {
    MarkdownViewType t;
    t.body = 12;
    t.lineHeightPercent = 148;
    t.headings[0] = 13.5;
    t.headings[1] = 13;
    t.headings[2] = 12.5;
    t.headings[3] = 12;
    t.boldTopHeadings = false;
    t.quote = 12;
    t.inlineCode = 11.5;
    t.codeBlock = 11.5;
    t.codePadding = 8;
    t.quoteBar = 2;
    t.quotePadding = 8;
    t.table = 11.5;
    return t;
}

MarkdownViewColors MarkdownViewColors::forTheme(bool dark, const QColor& text) {
    MarkdownViewColors c;
    c.dark = dark;
    c.text = text.isValid() ? text : (dark ? QColor(0xFFE5E7EB) : QColor(0xFF1F2937));
    c.muted = dark ? QColor(0xFF9CA3AF) : QColor(0xFF6B7280);
    c.link = QColor(0xFF6366F1);
    c.codeText = dark ? QColor(0xFFE5E7EB) : QColor(0xFF1F2937);
    c.codeBackground = dark ? QColor(0xFF23242E) : QColor(0xFFF3F4F6);
    c.codeBorder = dark ? QColor(0xFF3A3B47) : QColor(0xFFE5E7EB);
    c.quoteBar = QColor(0xFF6366F1);
    // A light tint of the bar's indigo (QColor of a QRgb would drop the alpha and paint it solid).
    c.quoteBackground = QColor::fromRgba(dark ? 0x336366F1 : 0x146366F1);
    c.tableBorder = dark ? QColor(0xFF4B5563) : QColor(0xFFD1D5DB);
    c.tableHeaderBackground = dark ? QColor(0xFF2A2B36) : QColor(0xFFF9FAFB);
    c.checkedBox = QColor(0xFFFF9800);
    c.uncheckedBox = dark ? QColor(0xFF9E9E9E) : QColor(0xFF757575);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Check boxes drawn inside the text
// ---------------------------------------------------------------------------------------------

namespace {

/// Draws the check-box objects of one document: a filled orange box with a white tick, or an
/// empty grey one.
class CheckBoxObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    CheckBoxObject(const MarkdownViewColors& colors, QObject* parent)
        : QObject(parent), m_checked(colors.checkedBox), m_unchecked(colors.uncheckedBox),
          m_scale(colors.textScale) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override {
        const double side = TextScale::px(kMarkdownCheckBoxSize, m_scale);
        return {side + TextScale::px(8, m_scale), side};
    }

    void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override {
        const double side = TextScale::px(kMarkdownCheckBoxSize, m_scale);
        const QRectF box(rect.left() + 1, rect.center().y() - side / 2 + 1, side - 2, side - 2);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (format.boolProperty(kMarkdownCheckBoxCheckedProperty)) {
            p->setPen(Qt::NoPen);
            p->setBrush(m_checked);
            p->drawRoundedRect(box, 3, 3);
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            p->setPen(QPen(Qt::white, std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        } else {
            p->setPen(QPen(m_unchecked, std::max(1.5, side / 9.0)));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
        p->restore();
    }

private:
    QColor m_checked;
    QColor m_unchecked;
    double m_scale;
};

/// Stands in for the text layout while a document is built: the real one would lay the document
/// out again after every single insertion.
class NoLayout : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

// ---------------------------------------------------------------------------------------------
// md4c → QTextDocument
// ---------------------------------------------------------------------------------------------

QString attributeText(const MD_ATTRIBUTE& a) {
    return a.text ? QString::fromUtf8(a.text, qsizetype(a.size)) : QString();
}

/// "&amp;", "&#123;", "&#x1F600;" and the other entities md4c reports, decoded; unknown names stay.
QString decodeEntity(const QString& entity) {
    if (entity.size() < 3 || !entity.startsWith(u'&') || !entity.endsWith(u';')) return entity;
    const QString name = entity.mid(1, entity.size() - 2);
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X')
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> named = {
        {"amp", "&"},    {"lt", "<"},    {"gt", ">"},
        {"quot", "\""},  {"apos", "'"},  {"nbsp", QString(QChar(0xA0))},
        {"copy", "©"},   {"reg", "®"},   {"trade", "™"},
        {"hellip", "…"}, {"mdash", "—"}, {"ndash", "–"},
        {"middot", "·"}, {"times", "×"}, {"laquo", "«"},
        {"raquo", "»"},  {"ldquo", "“"}, {"rdquo", "”"},
        {"lsquo", "‘"},  {"rsquo", "’"}, {"deg", "°"},
        {"rarr", "→"},   {"larr", "←"},
    };
    return named.value(name, entity);
}

class ViewBuilder {
public:
    /// Builds into `out`; the first task item met gets the number `taskBase`, the first link target
    /// `linkBase` (the numbers of the whole body, so a chunk can be built on its own).
    ViewBuilder(const MarkdownViewColors& colors, MarkdownViewRender& out, int taskBase, int linkBase)
        : m_colors(colors), m_out(out), m_taskIndex(taskBase), m_linkIndex(linkBase) {
        m_mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        startDocument();
    }

    void finish() { finishDocument(); }

    /// How the next table is laid out when a long table is cut into pieces of rows, each built
    /// into a document of its own: every piece gets the same column widths (shares of the width,
    /// from the whole table's cells), so that the pieces line up as one table; a piece followed by
    /// another has no gap below it.
    struct TablePiece {
        QList<QTextLength> columns;
        bool continued = false; ///< a piece above it
        bool continues = false; ///< a piece below it
        int firstRow = 0;       ///< the whole table's row its first row is (the head row is 0)
    };
    void setNextTablePiece(TablePiece piece) { m_nextPiece = std::move(piece); }

    int enterBlock(MD_BLOCKTYPE type, void* detail);
    int leaveBlock(MD_BLOCKTYPE type, void* detail);
    int enterSpan(MD_SPANTYPE type, void* detail);
    int leaveSpan(MD_SPANTYPE type, void* detail);
    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size);

private:
    enum class Container { quote, list, item, code, table, cell };
    struct ListState {
        bool ordered = false;
        int start = 1;
        QTextList* list = nullptr;
    };

    void startDocument();
    void finishDocument();
    /// A new block (or the fresh empty one the cursor stands in) with `format`.
    void newBlock(QTextBlockFormat format, const QTextCharFormat& blockChar = {});
    QTextBlockFormat paragraphFormat() const;
    QTextCharFormat baseChar() const;
    int listDepth() const;
    bool inTopLevelParagraph() const;
    void insertText(const QString& text);
    void leaveFrameAfter(QTextFrame* frame);
    void addImage(const QString& target, const QString& alt);
    double px(double logical) const { return TextScale::px(logical, m_colors.textScale); }

    const MarkdownViewColors& m_colors;
    MarkdownViewRender& m_out;
    int m_taskIndex = 0;
    int m_linkIndex = 0;
    QString m_mono;

    QTextDocument* m_doc = nullptr;
    QTextCursor m_cursor;
    bool m_fresh = true; ///< the cursor stands in an empty block nobody has used yet
    std::vector<Container> m_containers;
    std::vector<QTextFrame*> m_frames;
    std::vector<ListState> m_lists;
    std::vector<QTextCharFormat> m_charStack;
    std::vector<QTextTable*> m_tables;
    int m_row = -1;
    int m_col = -1;
    int m_itemFirstParagraph = 0; ///< the item's first paragraph reuses the item's block
    bool m_codeBlock = false;
    bool m_codeNewline = false;
    bool m_headingOpen = false;
    int m_imageDepth = 0;
    QString m_imageAlt;
    QString m_imageTarget;
    QTextBlockFormat m_lastParagraphFormat;
    std::optional<TablePiece> m_nextPiece;
    int m_nextPieceFirstRow = 0;
};

void ViewBuilder::startDocument() {
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    QFont font;
    font.setPixelSize(TextScale::px(m_colors.type.body, m_colors.textScale));
    doc->setDefaultFont(font);
    doc->setIndentWidth(px(20));
    doc->setDocumentMargin(0);
    doc->setDocumentLayout(new NoLayout(doc.get()));
    doc->documentLayout()->registerHandler(kMarkdownCheckBoxObjectType,
                                           new CheckBoxObject(m_colors, doc.get()));
    m_doc = doc.get();
    MarkdownViewSegment segment;
    segment.document = std::move(doc);
    m_out.segments.push_back(std::move(segment));
    m_out.checkBoxes.emplace_back();
    m_cursor = QTextCursor(m_doc);
    m_fresh = true;
}

void ViewBuilder::finishDocument() {
    if (!m_doc) return;
    // The check boxes are drawn once the document has its real layout (layOutMarkdownDocument).
    new CheckBoxObject(m_colors, m_doc);
    // A trailing empty block (left by a picture that ended the text) adds nothing but height.
    // Only when the block before it is plain text of the same frame: a frame's end stays.
    QTextBlock last = m_doc->lastBlock();
    if (m_doc->blockCount() > 1 && last.length() <= 1 && last.previous().isValid() &&
        QTextCursor(last.previous()).currentFrame() == m_doc->rootFrame() &&
        QTextCursor(last).currentFrame() == m_doc->rootFrame()) {
        QTextCursor c(m_doc);
        c.movePosition(QTextCursor::End);
        c.deletePreviousChar();
    } else if (last.length() <= 1 && last.previous().isValid() &&
               QTextCursor(last.previous()).currentFrame() != m_doc->rootFrame()) {
        // The block Qt keeps after a frame that ends the document: no height of its own, so the gap
        // below the frame is its margin alone, as it is where the next document's text follows.
        QTextBlockFormat none;
        none.setLineHeight(0, QTextBlockFormat::FixedHeight);
        QTextCharFormat tiny;
        tiny.setProperty(QTextFormat::FontPixelSize, 1);
        QTextCursor c(last);
        c.setBlockFormat(none);
        c.setBlockCharFormat(tiny);
    }
    if (m_doc->isEmpty() && m_out.checkBoxes.back().empty()) {
        m_out.segments.pop_back();
        m_out.checkBoxes.pop_back();
    }
    m_doc = nullptr;
}

QTextCharFormat ViewBuilder::baseChar() const {
    QTextCharFormat f;
    f.setForeground(m_colors.text);
    f.setProperty(QTextFormat::FontPixelSize, TextScale::px(m_colors.type.body, m_colors.textScale));
    return f;
}

QTextBlockFormat ViewBuilder::paragraphFormat() const {
    QTextBlockFormat f;
    // The line height is a multiple of the body size, not of the font's own line spacing: a CJK
    // font's spacing is already ~1.45 times its size, and a proportional height on top of it set
    // Chinese lines 2.6 sizes apart. A larger line (inline code, a bigger glyph) still gets its room.
    const int bodyPx = TextScale::px(m_colors.type.body, m_colors.textScale);
    f.setLineHeight(bodyPx * m_colors.type.lineHeightPercent / 100.0, QTextBlockFormat::MinimumHeight);
    f.setBottomMargin(px(6));
    return f;
}

int ViewBuilder::listDepth() const {
    int n = 0;
    for (Container c : m_containers)
        if (c == Container::list) ++n;
    return n;
}

bool ViewBuilder::inTopLevelParagraph() const {
    return m_containers.empty() && !m_headingOpen;
}

void ViewBuilder::newBlock(QTextBlockFormat format, const QTextCharFormat& blockChar) {
    if (!m_containers.empty() && m_containers.back() == Container::item && m_itemFirstParagraph > 0) {
        // The first paragraph of a list item goes into the item's own block.
        --m_itemFirstParagraph;
        return;
    }
    if (m_fresh) {
        m_cursor.setBlockFormat(format);
        m_cursor.setBlockCharFormat(blockChar);
    } else {
        m_cursor.insertBlock(format, blockChar);
    }
    m_fresh = false;
    m_lastParagraphFormat = format;
}

void ViewBuilder::insertText(const QString& text) {
    if (text.isEmpty()) return;
    m_cursor.insertText(text, m_charStack.empty() ? baseChar() : m_charStack.back());
    m_fresh = false;
}

void ViewBuilder::leaveFrameAfter(QTextFrame* frame) {
    m_cursor = frame->lastCursorPosition();
    m_cursor.movePosition(QTextCursor::NextBlock);
    m_fresh = true;
}

void ViewBuilder::addImage(const QString& target, const QString& alt) {
    if (inTopLevelParagraph()) {
        // The picture stands between two documents; the paragraph goes on in the next one.
        const QTextBlockFormat format = m_cursor.blockFormat();
        finishDocument();
        MarkdownViewSegment image;
        image.imageTarget = target;
        image.imageAlt = alt;
        m_out.segments.push_back(std::move(image));
        m_out.checkBoxes.emplace_back();
        startDocument();
        m_cursor.setBlockFormat(format);
        m_fresh = true;
        return;
    }
    // Inside a list, quote or table the picture is named by its text and can be copied as a link.
    QTextCharFormat f = m_charStack.empty() ? baseChar() : m_charStack.back();
    f.setFontItalic(true);
    f.setForeground(m_colors.link);
    if (!target.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(kMarkdownLinkAnchorPrefix + QString::number(m_linkIndex++));
    }
    const QString label = js::trim(alt).isEmpty() ? target : js::trim(alt);
    m_cursor.insertText(QStringLiteral("[") + label + u']', f);
    m_fresh = false;
}

int ViewBuilder::enterBlock(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
    case MD_BLOCK_DOC:
        break;
    case MD_BLOCK_P: {
        QTextBlockFormat f = paragraphFormat();
        if (listDepth() > 0 && !m_containers.empty() && m_containers.back() == Container::item)
            f.setIndent(listDepth());
        newBlock(f);
        QTextCharFormat c = baseChar();
        if (std::find(m_containers.begin(), m_containers.end(), Container::quote) != m_containers.end()) {
            c.setFontItalic(true);
            c.setProperty(QTextFormat::FontPixelSize, TextScale::px(m_colors.type.quote, m_colors.textScale));
        }
        m_charStack.assign(1, c);
        break;
    }
    case MD_BLOCK_H: {
        const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
        const double size = m_colors.type.headings[std::min<unsigned>(level, 4) - 1];
        QTextBlockFormat f;
        f.setTopMargin(px(level <= 2 ? 14 : 10));
        f.setBottomMargin(px(6));
        f.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        f.setHeadingLevel(int(level));
        newBlock(f);
        QTextCharFormat c = baseChar();
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(size, m_colors.textScale));
        c.setFontWeight(level <= 2 && m_colors.type.boldTopHeadings ? QFont::Bold : QFont::DemiBold);
        m_charStack.assign(1, c);
        m_headingOpen = true;
        break;
    }
    case MD_BLOCK_QUOTE: {
        // A tinted frame; its bar is drawn down the frame's left edge by the widget that shows the
        // document (`paintMarkdownQuoteBars`). A frame is laid out once per layout, where a table
        // lays out its cells' contents twice: quotes nested as tables took twice as long with every
        // level, and their bars merged into one block.
        if (!m_fresh) m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        int level = 1;
        for (Container c : m_containers)
            if (c == Container::quote) ++level;
        QTextFrameFormat ff;
        ff.setBorder(0);
        ff.setMargin(0);
        ff.setBottomMargin(px(8));
        ff.setPadding(px(m_colors.type.quotePadding));
        ff.setBackground(m_colors.quoteBackground);
        ff.setProperty(kMarkdownQuoteLevelProperty, level);
        ff.setProperty(kMarkdownQuoteBarColorProperty, m_colors.quoteBar);
        ff.setProperty(kMarkdownQuoteBarWidthProperty, px(m_colors.type.quoteBar));
        QTextFrame* frame = m_cursor.insertFrame(ff);
        m_frames.push_back(frame);
        m_containers.push_back(Container::quote);
        m_fresh = true;
        break;
    }
    case MD_BLOCK_UL:
    case MD_BLOCK_OL: {
        ListState s;
        s.ordered = type == MD_BLOCK_OL;
        if (s.ordered) s.start = int(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
        m_lists.push_back(s);
        m_containers.push_back(Container::list);
        break;
    }
    case MD_BLOCK_LI: {
        const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
        const int depth = listDepth();
        QTextBlockFormat f = paragraphFormat();
        f.setBottomMargin(px(2));
        QTextCharFormat marker = baseChar();
        marker.setForeground(m_colors.muted);
        if (li->is_task) {
            f.setIndent(depth);
            newBlock(f, marker);
            const bool checked = li->task_mark == 'x' || li->task_mark == 'X';
            const int index = m_taskIndex++;
            QTextCharFormat box;
            box.setObjectType(kMarkdownCheckBoxObjectType);
            box.setProperty(kMarkdownCheckBoxIndexProperty, index);
            box.setProperty(kMarkdownCheckBoxCheckedProperty, checked);
            box.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            // An anchor too, so the box is reached with Tab and toggled with Enter like a link.
            box.setAnchor(true);
            box.setAnchorHref(kMarkdownTaskAnchorPrefix + QString::number(index));
            m_out.checkBoxes.back().push_back({m_cursor.position(), index, checked});
            m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), box);
        } else {
            newBlock(f, marker);
            ListState& s = m_lists.back();
            if (!s.list) {
                QTextListFormat lf;
                lf.setIndent(depth);
                lf.setStyle(s.ordered ? QTextListFormat::ListDecimal
                                      : (depth == 1   ? QTextListFormat::ListDisc
                                         : depth == 2 ? QTextListFormat::ListCircle
                                                      : QTextListFormat::ListSquare));
                s.list = m_cursor.createList(lf);
            } else {
                s.list->add(m_cursor.block());
            }
        }
        m_charStack.assign(1, baseChar());
        m_containers.push_back(Container::item);
        m_itemFirstParagraph = 1;
        break;
    }
    case MD_BLOCK_HR: {
        // A thin rule: an empty frame one pixel high on the border colour.
        if (!m_fresh) m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QTextFrameFormat ff;
        ff.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        ff.setBackground(m_colors.tableBorder);
        ff.setBorder(0);
        ff.setPadding(0);
        ff.setTopMargin(px(10));
        ff.setBottomMargin(px(12));
        QTextFrame* rule = m_cursor.insertFrame(ff);
        QTextCharFormat tiny;
        tiny.setProperty(QTextFormat::FontPixelSize, 1);
        m_cursor.setBlockCharFormat(tiny);
        QTextBlockFormat line;
        line.setLineHeight(1, QTextBlockFormat::FixedHeight);
        m_cursor.setBlockFormat(line);
        leaveFrameAfter(rule);
        break;
    }
    case MD_BLOCK_CODE: {
        if (!m_fresh) m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QTextFrameFormat ff;
        ff.setBorder(1);
        ff.setBorderBrush(m_colors.codeBorder);
        ff.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        ff.setBackground(m_colors.codeBackground);
        ff.setPadding(px(m_colors.type.codePadding));
        ff.setMargin(0);
        ff.setBottomMargin(px(8));
        QTextFrame* frame = m_cursor.insertFrame(ff);
        m_frames.push_back(frame);
        m_containers.push_back(Container::code);
        QTextCharFormat c = baseChar();
        c.setFontFamilies({m_mono});
        c.setForeground(m_colors.codeText);
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(m_colors.type.codeBlock, m_colors.textScale));
        m_charStack.assign(1, c);
        QTextBlockFormat bf;
        bf.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        m_cursor.setBlockFormat(bf);
        m_fresh = false;
        m_codeBlock = true;
        m_codeNewline = false;
        break;
    }
    case MD_BLOCK_TABLE: {
        const auto* td = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail);
        if (!m_fresh) m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setBorderBrush(m_colors.tableBorder);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(px(6));
        tf.setBottomMargin(px(8));
        tf.setHeaderRowCount(int(td->head_row_count));
        const bool piece = m_nextPiece.has_value();
        const bool continued = piece && m_nextPiece->continued;
        const bool continues = piece && m_nextPiece->continues;
        if (piece) {
            m_nextPieceFirstRow = m_nextPiece->firstRow;
            tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            tf.setColumnWidthConstraints(m_nextPiece->columns);
            // The empty blocks Qt keeps before and after a table take a line of a pixel each, and
            // two pieces would draw a border each where they meet: the piece reaches over both.
            if (m_nextPiece->continued) tf.setTopMargin(-3);
            if (m_nextPiece->continues) tf.setBottomMargin(-2);
            m_nextPiece.reset();
        }
        const int rows = int(td->head_row_count + td->body_row_count);
        QTextTable* table = m_cursor.insertTable(std::max(1, rows), std::max(1, int(td->col_count)), tf);
        if (piece) {
            // The widget showing the piece drops its padding where another piece meets it.
            m_doc->setProperty(kMarkdownTablePieceAboveProperty, continued);
            m_doc->setProperty(kMarkdownTablePieceBelowProperty, continues);
            m_doc->setProperty(kMarkdownTablePieceFirstRowProperty, m_nextPieceFirstRow);
            // A piece starts its document, whose first block stays empty before the table: no
            // height of its own, so the piece follows the one above it without a gap.
            const QTextBlock first = m_doc->firstBlock();
            if (first.length() <= 1 && first.position() < table->firstPosition()) {
                QTextBlockFormat none;
                none.setLineHeight(0, QTextBlockFormat::FixedHeight);
                QTextCharFormat tiny;
                tiny.setProperty(QTextFormat::FontPixelSize, 1);
                QTextCursor c(first);
                c.setBlockFormat(none);
                c.setBlockCharFormat(tiny);
            }
        }
        m_tables.push_back(table);
        m_frames.push_back(table);
        m_containers.push_back(Container::table);
        m_row = -1;
        break;
    }
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        break;
    case MD_BLOCK_TR:
        ++m_row;
        m_col = -1;
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
        ++m_col;
        QTextTable* table = m_tables.back();
        if (m_row >= table->rows() || m_col >= table->columns()) break;
        QTextTableCell cell = table->cellAt(m_row, m_col);
        if (type == MD_BLOCK_TH) {
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            cf.setBackground(m_colors.tableHeaderBackground);
            cell.setFormat(cf);
        }
        m_cursor = cell.firstCursorPosition();
        QTextBlockFormat bf;
        const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
        bf.setAlignment(align == MD_ALIGN_CENTER  ? Qt::AlignHCenter
                        : align == MD_ALIGN_RIGHT ? Qt::AlignRight
                                                  : Qt::AlignLeft);
        m_cursor.setBlockFormat(bf);
        QTextCharFormat c = baseChar();
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(m_colors.type.table, m_colors.textScale));
        if (type == MD_BLOCK_TH) c.setFontWeight(QFont::Bold);
        m_charStack.assign(1, c);
        m_containers.push_back(Container::cell);
        m_fresh = false;
        break;
    }
    case MD_BLOCK_HTML:
        break;
    }
    return 0;
}

int ViewBuilder::leaveBlock(MD_BLOCKTYPE type, void*) {
    switch (type) {
    case MD_BLOCK_H:
        m_headingOpen = false;
        m_charStack.clear();
        break;
    case MD_BLOCK_P:
        m_charStack.clear();
        break;
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_CODE:
    case MD_BLOCK_TABLE: {
        QTextFrame* frame = m_frames.back();
        m_frames.pop_back();
        m_containers.pop_back();
        if (type == MD_BLOCK_TABLE) m_tables.pop_back();
        if (type == MD_BLOCK_CODE) m_codeBlock = false;
        m_charStack.clear();
        leaveFrameAfter(frame);
        break;
    }
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        if (!m_containers.empty() && m_containers.back() == Container::cell) m_containers.pop_back();
        m_charStack.clear();
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        m_lists.pop_back();
        m_containers.pop_back();
        break;
    case MD_BLOCK_LI:
        m_containers.pop_back();
        m_itemFirstParagraph = 0;
        m_charStack.clear();
        break;
    default:
        break;
    }
    return 0;
}

int ViewBuilder::enterSpan(MD_SPANTYPE type, void* detail) {
    if (m_imageDepth > 0) {
        if (type == MD_SPAN_IMG) ++m_imageDepth;
        return 0;
    }
    QTextCharFormat f = m_charStack.empty() ? baseChar() : m_charStack.back();
    switch (type) {
    case MD_SPAN_EM:
        f.setFontItalic(true);
        break;
    case MD_SPAN_STRONG:
        f.setFontWeight(QFont::Bold);
        break;
    case MD_SPAN_DEL:
        f.setFontStrikeOut(true);
        break;
    case MD_SPAN_CODE:
        f.setFontFamilies({m_mono});
        f.setProperty(QTextFormat::FontPixelSize,
                      TextScale::px(m_colors.type.inlineCode, m_colors.textScale));
        f.setBackground(m_colors.codeBackground);
        f.setForeground(m_colors.codeText);
        break;
    case MD_SPAN_A: {
        const QString href = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
        f.setForeground(m_colors.link);
        f.setFontWeight(QFont::Medium);
        f.setFontUnderline(true);
        if (!href.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(kMarkdownLinkAnchorPrefix + QString::number(m_linkIndex++));
            f.setToolTip(href);
        }
        break;
    }
    case MD_SPAN_IMG:
        m_imageDepth = 1;
        m_imageAlt.clear();
        m_imageTarget = attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
        return 0;
    default:
        break;
    }
    m_charStack.push_back(f);
    return 0;
}

int ViewBuilder::leaveSpan(MD_SPANTYPE type, void*) {
    if (m_imageDepth > 0) {
        if (type == MD_SPAN_IMG && --m_imageDepth == 0) addImage(m_imageTarget, m_imageAlt);
        return 0;
    }
    if (m_charStack.size() > 1) m_charStack.pop_back();
    return 0;
}

int ViewBuilder::text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
    QString t;
    switch (type) {
    case MD_TEXT_NULLCHAR:
        t = QString(QChar(0xFFFD));
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        t = m_imageDepth > 0 ? QStringLiteral(" ") : QString(QChar::LineSeparator);
        break;
    case MD_TEXT_ENTITY:
        t = decodeEntity(QString::fromUtf8(data, qsizetype(size)));
        break;
    default:
        t = QString::fromUtf8(data, qsizetype(size));
        break;
    }
    if (m_imageDepth > 0) {
        m_imageAlt += t;
        return 0;
    }
    if (m_codeBlock) {
        // Code lines arrive with their "\n"; a line break becomes a block once more text follows.
        const QStringList parts = t.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) m_codeNewline = true;
            if (parts.at(i).isEmpty()) continue;
            if (m_codeNewline) {
                m_cursor.insertBlock(m_cursor.blockFormat(), QTextCharFormat());
                m_codeNewline = false;
            }
            insertText(parts.at(i));
        }
        return 0;
    }
    if (m_fresh) newBlock(paragraphFormat()); // text outside any paragraph (a tight list's item)
    insertText(t);
    return 0;
}

constexpr unsigned kParseFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                                 MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS |
                                 MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_NOHTML;

/// The first line of the body inside `content`'s lines: after the header and the blank lines that
/// follow it, or 0 without a header.
int bodyFirstLine(const QString& content, const ParsedMarkdownFrontmatter& parsed) {
    if (!parsed.hasProperties()) return 0;
    const QStringList lines =
        QString(content).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    const FrontmatterScan scan = scanMarkdownFrontmatter(lines);
    qsizetype first = scan.closingLine + 1;
    while (first < lines.size() && js::trim(lines.at(first)).isEmpty())
        ++first;
    return int(first);
}

// ---------------------------------------------------------------------------------------------
// The outline: md4c's events recorded once, cut into chunks that are built on demand
// ---------------------------------------------------------------------------------------------

/// One md4c callback as recorded. `a`, `b`, `c` hold the detail the builder reads (heading level,
/// list start, task mark, table size, cell alignment, attribute number) or, for text, where the
/// text lies (`c` = 1: in `extra` instead of the body).
struct MdEvent {
    enum Kind : quint8 { enterBlock, leaveBlock, enterSpan, leaveSpan, text };
    Kind kind = enterBlock;
    quint8 type = 0;
    quint32 a = 0;
    quint32 b = 0;
    quint32 c = 0;
};

/// A run of text that the estimate lays out as lines: a paragraph, heading, list item, code
/// block, table row, rule or picture. Sizes in logical pixels.
struct EstimateLeaf {
    float ems = 0; ///< the text's advance in font sizes (a wide character counts 1, others about 0.52)
    float fontPx = 15.5f;
    float linePx = 27;  ///< one line's height, for a font whose line spacing is its size
    float extraPx = 0;  ///< margins, paddings and borders around the lines
    float indentPx = 0; ///< taken from the width (list indent, quote padding)
    quint16 lines = 1;  ///< lines the text is broken into on its own (hard breaks, code lines)
    quint16 columns = 1;
    bool wraps = true;
};

struct OutlineChunk {
    int firstEvent = 0;
    int endEvent = 0;
    int taskBase = 0;
    int linkBase = 0;
    int firstLeaf = 0;
    int endLeaf = 0;
    /// A piece of a long top-level table (then the chunk holds nothing else): the table's index in
    /// `Data::tables`, else -1; its rows here (the head rows counted in the first piece); whether
    /// the table began in an earlier chunk and whether it goes on in the next one.
    int table = -1;
    int tableRows = 0;
    bool tableBegunBefore = false;
    bool tableGoesOn = false;
    mutable std::optional<size_t> key; ///< made when first asked for
};

/// A top-level table long enough to be cut into pieces: the widest text of each column (in font
/// sizes, as the estimate counts them) and the share of the width each column gets in every piece.
struct OutlineTable {
    std::vector<float> columnEms;
    QList<QTextLength> columns;
};

/// Chunks close after this many top-level blocks or frames (code, quotes, tables, rules): text layout
/// slows down with every frame a document holds, and a chunk is what is built at once.
constexpr int kChunkBlocks = 40;
constexpr int kChunkFrames = 10;
/// A top-level table with more body rows than this is cut into pieces of this many rows, each a
/// chunk of its own: laying out a table costs more with every row it holds, and a table of
/// thousands of rows built at once would keep the window from answering for seconds.
constexpr int kChunkTableRows = 25;

} // namespace

struct MarkdownViewOutline::Data {
    Data();
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    QByteArray utf8;  ///< the prepared body
    QByteArray extra; ///< texts md4c handed over from outside the body
    std::vector<MdEvent> events;
    QList<QByteArray> attributes;
    std::vector<OutlineChunk> chunks;
    std::vector<OutlineTable> tables;
    std::vector<EstimateLeaf> leaves;
    ParsedMarkdownFrontmatter header;
    QList<MarkdownTaskItem> taskItems;
    QStringList linkTargets;
    mutable double lineSpacing = 0; ///< the text font's line spacing per pixel of size
};

namespace {

/// The event and leaf arrays of the last outline this thread let go, kept for the next one: a long
/// note's arrays take megabytes, and memory fresh from the system costs a page fault per 4 KiB the
/// first time it is written, which on a virtual machine costs more than the parse that fills it.
/// Arrays larger than `kKeptBytes` are let go.
struct SpareOutlineArrays {
    std::vector<MdEvent> events;
    std::vector<EstimateLeaf> leaves;
    static constexpr size_t kKeptBytes = size_t(8) << 20;
};
thread_local SpareOutlineArrays spareOutlineArrays;

template <class T> void keepForNextOutline(std::vector<T>& from, std::vector<T>& spare) {
    if (from.capacity() * sizeof(T) > SpareOutlineArrays::kKeptBytes || from.capacity() <= spare.capacity())
        return;
    from.clear();
    spare = std::move(from);
}

} // namespace

MarkdownViewOutline::Data::Data()
    : events(std::move(spareOutlineArrays.events)), leaves(std::move(spareOutlineArrays.leaves)) {
    spareOutlineArrays.events = {};
    spareOutlineArrays.leaves = {};
}

MarkdownViewOutline::Data::~Data() {
    keepForNextOutline(events, spareOutlineArrays.events);
    keepForNextOutline(leaves, spareOutlineArrays.leaves);
}

namespace {

/// Records md4c's events and keeps, beside them, what the builder would count: task items, link
/// targets (the same rules as `ViewBuilder`: links inside a picture's text and pictures standing
/// in a top-level paragraph give none), and where chunks end.
class OutlineRecorder {
public:
    explicit OutlineRecorder(MarkdownViewOutline::Data& d) : m_d(d) {}

    std::vector<std::pair<MD_OFFSET, bool>> taskMarks;

    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        if (type == MD_BLOCK_DOC) return 0;
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_LI) {
            // Past the deepest level drawn, a quote or list is not drawn as one: its text goes on at
            // that level. A list item there starts a line of its own and shows its box as text.
            const bool item = type == MD_BLOCK_LI;
            const bool drawn = item ? m_nestingDrawn.empty() || m_nestingDrawn.back()
                                    : m_nesting < kMarkdownMaxDrawnNesting;
            m_nestingDrawn.push_back(drawn);
            if (!drawn) {
                if (item) {
                    const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                    if (m_leafOpen && m_leafHasText) text(MD_TEXT_BR, "\n", 1);
                    if (li->is_task)
                        text(MD_TEXT_NORMAL, li->task_mark == ' ' ? "[ ] " : "[x] ", 4);
                }
                return 0;
            }
            if (!item) ++m_nesting;
        }
        MdEvent e{MdEvent::enterBlock, quint8(type)};
        switch (type) {
        case MD_BLOCK_H: {
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            e.a = level;
            static constexpr float sizes[] = {24, 20, 17, 15};
            const float size = sizes[std::min<unsigned>(std::max(level, 1u), 4) - 1];
            openLeaf({0, size, size * 1.35f, (level <= 2 ? 14.f : 10.f) + 6.f, 0});
            m_heading = true;
            break;
        }
        case MD_BLOCK_P:
            // The first paragraph of a list item goes into the item's own line.
            if (m_leafOpen && m_leafFromItem && !m_leafHasText) break;
            if (m_quotes > 0)
                openLeaf({0, 13.5f, 13.5f * 1.75f, 6, 20.f + 10.f * m_quotes});
            else
                openLeaf({0, 15.5f, 15.5f * 1.75f, 6, 20.f * m_lists});
            break;
        case MD_BLOCK_QUOTE:
            ++m_containers;
            ++m_quotes;
            ++m_frames;
            closeLeaf();
            m_d.leaves.push_back({0, 0, 0, 28, 0, 0, 1, false}); // padding and the gap below
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (type == MD_BLOCK_OL) e.a = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            ++m_containers;
            ++m_lists;
            break;
        case MD_BLOCK_LI: {
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            e.a = li->is_task;
            e.b = quint32(quint8(li->task_mark));
            e.c = li->task_mark_offset;
            if (li->is_task)
                taskMarks.emplace_back(li->task_mark_offset, li->task_mark == 'x' || li->task_mark == 'X');
            ++m_containers;
            openLeaf({li->is_task ? 1.5f : 0, 15.5f, 15.5f * 1.75f, 2, 20.f * m_lists});
            m_leafFromItem = true;
            break;
        }
        case MD_BLOCK_HR:
            ++m_frames;
            closeLeaf();
            m_d.leaves.push_back({0, 0, 0, 23, 0, 0, 1, false});
            break;
        case MD_BLOCK_CODE:
            ++m_containers;
            ++m_frames;
            openLeaf({0, 13, 13 * 1.4f, 30, 22, 1, 1, false});
            m_code = true;
            break;
        case MD_BLOCK_TABLE: {
            const auto* t = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail);
            e.a = t->col_count;
            e.b = t->head_row_count;
            e.c = t->body_row_count;
            if (m_containers == 0 && t->body_row_count > quint32(kChunkTableRows)) {
                // A long table: its pieces are chunks of their own, starting with this one.
                if (int(m_d.events.size()) > m_chunkStart) closeChunk();
                m_table = int(m_d.tables.size());
                m_d.tables.push_back({std::vector<float>(std::max(1u, t->col_count), 0.f), {}});
                m_tableOpen = true;
                m_tableBodyLeft = int(t->body_row_count);
            }
            ++m_containers;
            ++m_frames;
            m_columns = std::max(1u, t->col_count);
            closeLeaf();
            m_d.leaves.push_back({0, 0, 0, 9, 0, 0, 1, false});
            break;
        }
        case MD_BLOCK_TR:
            openLeaf({0, 13, 13, 13, 0, 1, quint16(std::min(m_columns, 500u))});
            m_rowCellEms = 0;
            m_rowMaxEms = 0;
            m_cell = -1;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            e.a = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
            m_rowCellEms = 0;
            ++m_cell;
            break;
        case MD_BLOCK_TBODY:
            m_tableBody = true;
            break;
        default:
            break;
        }
        m_d.events.push_back(e);
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*) {
        if (type == MD_BLOCK_DOC) return 0;
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_LI) {
            const bool drawn = m_nestingDrawn.empty() || m_nestingDrawn.back();
            if (!m_nestingDrawn.empty()) m_nestingDrawn.pop_back();
            if (!drawn) return 0;
            if (type != MD_BLOCK_LI) --m_nesting;
        }
        m_d.events.push_back({MdEvent::leaveBlock, quint8(type)});
        switch (type) {
        case MD_BLOCK_H:
            m_heading = false;
            closeLeaf();
            break;
        case MD_BLOCK_P:
            closeLeaf();
            break;
        case MD_BLOCK_QUOTE:
            --m_containers;
            --m_quotes;
            closeLeaf();
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            --m_containers;
            --m_lists;
            break;
        case MD_BLOCK_LI:
            --m_containers;
            closeLeaf();
            break;
        case MD_BLOCK_CODE:
            --m_containers;
            m_code = false;
            closeLeaf();
            break;
        case MD_BLOCK_TABLE:
            --m_containers;
            m_tableOpen = false;
            m_tableBody = false;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            m_rowMaxEms = std::max(m_rowMaxEms, m_rowCellEms);
            if (m_table >= 0 && m_tableOpen && m_cell >= 0) {
                std::vector<float>& widest = m_d.tables[size_t(m_table)].columnEms;
                if (size_t(m_cell) < widest.size())
                    widest[size_t(m_cell)] = std::max(widest[size_t(m_cell)], m_rowCellEms);
            }
            break;
        case MD_BLOCK_TR:
            if (m_leafOpen) m_d.leaves.back().ems = m_rowMaxEms;
            closeLeaf();
            if (m_table >= 0 && m_tableOpen) {
                ++m_pieceRows;
                if (m_tableBody) {
                    --m_tableBodyLeft;
                    // The piece is full and rows follow: they go on in the next chunk.
                    if (++m_pieceBodyRows >= kChunkTableRows && m_tableBodyLeft > 0) closeChunk();
                }
            }
            break;
        default:
            break;
        }
        if (m_containers == 0 && !m_heading && m_imageDepth == 0 &&
            (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_QUOTE || type == MD_BLOCK_CODE ||
             type == MD_BLOCK_TABLE || type == MD_BLOCK_HR || type == MD_BLOCK_UL || type == MD_BLOCK_OL) &&
            (++m_blocks >= kChunkBlocks || m_frames >= kChunkFrames || m_table >= 0))
            closeChunk(); // the last piece of a long table holds nothing after it either
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        MdEvent e{MdEvent::enterSpan, quint8(type)};
        if (type == MD_SPAN_A || type == MD_SPAN_IMG) {
            const MD_ATTRIBUTE& attr = type == MD_SPAN_A ? static_cast<MD_SPAN_A_DETAIL*>(detail)->href
                                                         : static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
            const QByteArray value = attr.text ? QByteArray(attr.text, qsizetype(attr.size)) : QByteArray();
            e.a = quint32(m_d.attributes.size());
            m_d.attributes << value;
            if (type == MD_SPAN_IMG) {
                if (m_imageDepth++ == 0) m_imageTarget = value;
            } else if (m_imageDepth == 0 && !value.isEmpty()) {
                m_d.linkTargets << QString::fromUtf8(value);
            }
        }
        m_d.events.push_back(e);
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*) {
        m_d.events.push_back({MdEvent::leaveSpan, quint8(type)});
        if (type == MD_SPAN_IMG && m_imageDepth > 0 && --m_imageDepth == 0) {
            if (m_containers == 0 && !m_heading) {
                // A picture of its own between two documents.
                m_d.leaves.push_back({0, 0, 0, 240, 0, 0, 1, false});
            } else if (!m_imageTarget.isEmpty()) {
                m_d.linkTargets << QString::fromUtf8(m_imageTarget);
            }
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
        MdEvent e{MdEvent::text, quint8(type)};
        const char* begin = m_d.utf8.constData();
        if (data >= begin && data + size <= begin + m_d.utf8.size()) {
            e.a = quint32(data - begin);
        } else {
            e.a = quint32(m_d.extra.size());
            e.c = 1;
            m_d.extra.append(data, qsizetype(size));
        }
        e.b = size;
        m_d.events.push_back(e);
        if (m_leafOpen && m_imageDepth == 0) {
            EstimateLeaf& leaf = m_d.leaves.back();
            if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
                ++leaf.lines;
            } else {
                float ems = 0;
                for (MD_SIZE i = 0; i < size; ++i) {
                    const auto b = quint8(data[i]);
                    if (m_code && b == '\n') {
                        ++leaf.lines;
                    } else if ((b & 0xC0) != 0x80) {
                        ems += b >= 0xE3 ? 1.0f : 0.52f; // U+3000 and above: ideographs and kana
                    }
                }
                leaf.ems += ems;
                m_rowCellEms += ems;
                m_leafHasText = true;
            }
        }
        return 0;
    }

    void finish() {
        closeLeaf();
        if (int(m_d.events.size()) > m_chunkStart) closeChunk();
        // Each column's share of the width: its widest text, within bounds so that a column of
        // short numbers stays readable and one long cell does not squeeze the others, plus the
        // cell's padding.
        for (OutlineTable& table : m_d.tables) {
            double sum = 0;
            for (float ems : table.columnEms)
                sum += std::clamp(double(ems), 2.0, 30.0) + 1.0;
            for (float ems : table.columnEms)
                table.columns << QTextLength(QTextLength::PercentageLength,
                                             (std::clamp(double(ems), 2.0, 30.0) + 1.0) * 100.0 / sum);
        }
    }

private:
    void openLeaf(EstimateLeaf leaf) {
        closeLeaf();
        m_d.leaves.push_back(leaf);
        m_leafOpen = true;
        m_leafFromItem = false;
        m_leafHasText = false;
    }
    void closeLeaf() {
        m_leafOpen = false;
        m_leafFromItem = false;
    }

    void closeChunk() {
        OutlineChunk chunk;
        chunk.firstEvent = m_chunkStart;
        chunk.endEvent = int(m_d.events.size());
        chunk.taskBase = m_taskBase;
        chunk.linkBase = m_linkBase;
        chunk.firstLeaf = m_leafStart;
        chunk.endLeaf = int(m_d.leaves.size());
        if (m_table >= 0) {
            chunk.table = m_table;
            chunk.tableRows = m_pieceRows;
            chunk.tableBegunBefore = m_pieceBegunBefore;
            chunk.tableGoesOn = m_tableOpen;
            m_pieceRows = 0;
            m_pieceBodyRows = 0;
            m_pieceBegunBefore = m_tableOpen;
            if (!m_tableOpen) m_table = -1;
        }
        m_d.chunks.push_back(chunk);
        m_chunkStart = chunk.endEvent;
        m_leafStart = chunk.endLeaf;
        m_taskBase = int(taskMarks.size());
        m_linkBase = int(m_d.linkTargets.size());
        m_blocks = 0;
        m_frames = 0;
    }

    MarkdownViewOutline::Data& m_d;
    /// Quotes and lists open and drawn; per open quote, list and list item whether it is drawn.
    int m_nesting = 0;
    std::vector<bool> m_nestingDrawn;
    int m_containers = 0; ///< open quotes, lists, items, code blocks and tables
    int m_quotes = 0;
    int m_lists = 0;
    bool m_heading = false;
    bool m_code = false;
    int m_imageDepth = 0;
    QByteArray m_imageTarget;
    unsigned m_columns = 1;
    float m_rowCellEms = 0;
    float m_rowMaxEms = 0;
    bool m_leafOpen = false;
    bool m_leafFromItem = false;
    bool m_leafHasText = false;
    int m_blocks = 0;
    int m_frames = 0;
    int m_chunkStart = 0;
    int m_leafStart = 0;
    int m_taskBase = 0;
    int m_linkBase = 0;
    // The long table being cut into pieces (index in `Data::tables`, -1 when none), whether it
    // is still open, its body rows not read yet, the rows of the current piece, and the cell read.
    int m_table = -1;
    bool m_tableOpen = false;
    bool m_tableBody = false;
    int m_tableBodyLeft = 0;
    int m_pieceRows = 0;
    int m_pieceBodyRows = 0;
    bool m_pieceBegunBefore = false;
    int m_cell = -1;
};

int onEnterBlock(MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<OutlineRecorder*>(u)->enterBlock(t, d);
}
int onLeaveBlock(MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<OutlineRecorder*>(u)->leaveBlock(t, d);
}
int onEnterSpan(MD_SPANTYPE t, void* d, void* u) {
    return static_cast<OutlineRecorder*>(u)->enterSpan(t, d);
}
int onLeaveSpan(MD_SPANTYPE t, void* d, void* u) {
    return static_cast<OutlineRecorder*>(u)->leaveSpan(t, d);
}
int onText(MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    return static_cast<OutlineRecorder*>(u)->text(t, s, n);
}

} // namespace

MarkdownViewOutline::MarkdownViewOutline(const QString& content) : d(std::make_unique<Data>()) {
    d->header = parseMarkdownFrontmatter(content);
    // HTML comments (the daily note's archive markers among them) are not shown, as GitHub's
    // markdown shows none; their lines stay empty, so line numbers still lead back to `content`.
    const PreparedBody body = prepareBody(withoutHtmlComments(d->header.content));
    d->utf8 = body.text.toUtf8();
    // Room for what dense markup gives (a table has about one event per 3 bytes, a row's line per
    // 25): growing the arrays as they fill would copy them and touch their memory twice over.
    d->events.reserve(size_t(d->utf8.size() / 2) + 16);
    d->leaves.reserve(size_t(d->utf8.size() / 16) + 16);

    OutlineRecorder recorder(*d);
    MD_PARSER parser{};
    parser.flags = kParseFlags;
    parser.enter_block = onEnterBlock;
    parser.leave_block = onLeaveBlock;
    parser.enter_span = onEnterSpan;
    parser.leave_span = onLeaveSpan;
    parser.text = onText;
    md_parse(d->utf8.constData(), MD_SIZE(d->utf8.size()), &parser, &recorder);
    recorder.finish();

    // Map each task mark (a byte offset into the prepared body) back onto `content`, walking both
    // texts once.
    if (recorder.taskMarks.empty()) return;
    const int firstLine = bodyFirstLine(content, d->header);
    QList<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < content.size(); ++i)
        if (content.at(i) == u'\n') lineStarts << i + 1;
    const QByteArray& utf8 = d->utf8;
    qsizetype scanned = 0;   // bytes of the body looked at so far
    int bodyLine = 0;        // "\n" before `scanned`
    qsizetype lineStart = 0; // byte where that line starts
    for (const auto& [offset, checked] : recorder.taskMarks) {
        const qsizetype at = std::min(qsizetype(offset), utf8.size());
        if (at < scanned) { // md4c reports items in order; start over should it not
            scanned = 0;
            bodyLine = 0;
            lineStart = 0;
        }
        for (; scanned < at; ++scanned)
            if (utf8.at(scanned) == '\n') {
                ++bodyLine;
                lineStart = scanned + 1;
            }
        const qsizetype column = QString::fromUtf8(utf8.constData() + lineStart, at - lineStart).size() - 1;
        const int source = body.sourceLine.value(bodyLine, -1);
        MarkdownTaskItem item;
        item.index = int(d->taskItems.size());
        item.checked = checked;
        item.line = source < 0 ? -1 : firstLine + source;
        item.column = column;
        item.offset =
            item.line >= 0 && item.line < lineStarts.size() ? lineStarts.at(item.line) + column : -1;
        d->taskItems << item;
    }
}

MarkdownViewOutline::~MarkdownViewOutline() = default;

const ParsedMarkdownFrontmatter& MarkdownViewOutline::header() const {
    return d->header;
}

const QList<MarkdownTaskItem>& MarkdownViewOutline::taskItems() const {
    return d->taskItems;
}

const QStringList& MarkdownViewOutline::linkTargets() const {
    return d->linkTargets;
}

int MarkdownViewOutline::chunkCount() const {
    return int(d->chunks.size());
}

size_t MarkdownViewOutline::chunkKey(int chunk) const {
    const OutlineChunk& c = d->chunks.at(size_t(chunk));
    if (c.key) return *c.key;
    // What the documents are made of (never where the texts lie in the body).
    size_t key = qHashMulti(0, c.taskBase, c.linkBase, c.endEvent - c.firstEvent);
    if (c.table >= 0) {
        // A piece of a long table: its rows and where it stands, and the widths every piece shares.
        key = qHashMulti(key, c.tableRows, c.tableBegunBefore, c.tableGoesOn);
        for (const QTextLength& column : d->tables[size_t(c.table)].columns)
            key = qHashMulti(key, qRound(column.rawValue() * 1000));
    }
    for (int i = c.firstEvent; i < c.endEvent; ++i) {
        const MdEvent& e = d->events[size_t(i)];
        if (e.kind == MdEvent::text) {
            const char* base = e.c ? d->extra.constData() : d->utf8.constData();
            key = qHashBits(base + e.a, e.b, qHashMulti(key, int(e.type)));
        } else if (e.kind == MdEvent::enterSpan && (e.type == MD_SPAN_A || e.type == MD_SPAN_IMG)) {
            key = qHashMulti(key, int(e.kind), int(e.type), d->attributes.at(qsizetype(e.a)));
        } else if (e.kind == MdEvent::enterBlock && e.type == MD_BLOCK_LI) {
            key = qHashMulti(key, int(e.kind), int(e.type), e.a, e.b);
        } else {
            key = qHashMulti(key, int(e.kind), int(e.type), e.a, e.b, e.c);
        }
    }
    c.key = key;
    return key;
}

double MarkdownViewOutline::estimatedHeight(int chunk, int width, double textScale) const {
    const OutlineChunk& c = d->chunks.at(size_t(chunk));
    const double scale = TextScale::sane(textScale);
    if (d->lineSpacing <= 0) {
        QFont font;
        font.setPixelSize(100);
        d->lineSpacing = std::clamp(QFontMetricsF(font).lineSpacing() / 100.0, 1.0, 2.0);
    }
    double height = 0;
    for (int i = c.firstLeaf; i < c.endLeaf; ++i) {
        const EstimateLeaf& leaf = d->leaves[size_t(i)];
        int lines = leaf.lines;
        if (leaf.wraps && leaf.ems > 0) {
            const double room = std::max(40.0, (width - leaf.indentPx * scale) / leaf.columns);
            const double advance = leaf.ems * leaf.fontPx * scale;
            lines += std::max(0, int(std::ceil(advance / room)) - 1);
        }
        height += (lines * leaf.linePx * d->lineSpacing + leaf.extraPx) * scale;
    }
    return height;
}

MarkdownViewRender MarkdownViewOutline::buildChunk(int chunk, const MarkdownViewColors& colors) const {
    const OutlineChunk& c = d->chunks.at(size_t(chunk));
    MarkdownViewRender out;
    ViewBuilder builder(colors, out, c.taskBase, c.linkBase);
    // The recorded events replayed with the details the builder reads.
    static const MD_SIZE noOffsets[] = {0, 0};
    static const MD_TEXTTYPE noTypes[] = {MD_TEXT_NORMAL};
    // A piece of a long table is a table of its own rows, opened here when the table began in an
    // earlier chunk and closed at the end when it goes on in the next one.
    if (c.table >= 0) {
        const OutlineTable& table = d->tables[size_t(c.table)];
        // The rows of the pieces before this one (the first counts the head row).
        int firstRow = 0;
        for (int k = chunk - 1; k >= 0 && d->chunks[size_t(k)].table == c.table; --k)
            firstRow += d->chunks[size_t(k)].tableRows;
        builder.setNextTablePiece({table.columns, c.tableBegunBefore, c.tableGoesOn, firstRow});
        if (c.tableBegunBefore) {
            MD_BLOCK_TABLE_DETAIL piece{};
            piece.col_count = unsigned(table.columns.size());
            piece.body_row_count = unsigned(c.tableRows);
            builder.enterBlock(MD_BLOCK_TABLE, &piece);
        }
    }
    for (int i = c.firstEvent; i < c.endEvent; ++i) {
        const MdEvent& e = d->events[size_t(i)];
        union {
            MD_BLOCK_H_DETAIL h;
            MD_BLOCK_OL_DETAIL ol;
            MD_BLOCK_LI_DETAIL li;
            MD_BLOCK_TABLE_DETAIL table;
            MD_BLOCK_TD_DETAIL td;
            MD_SPAN_A_DETAIL a;
            MD_SPAN_IMG_DETAIL img;
        } detail;
        std::memset(&detail, 0, sizeof detail);
        switch (e.kind) {
        case MdEvent::enterBlock:
            switch (MD_BLOCKTYPE(e.type)) {
            case MD_BLOCK_H:
                detail.h.level = e.a;
                break;
            case MD_BLOCK_OL:
                detail.ol.start = e.a;
                break;
            case MD_BLOCK_LI:
                detail.li.is_task = int(e.a);
                detail.li.task_mark = MD_CHAR(e.b);
                detail.li.task_mark_offset = e.c;
                break;
            case MD_BLOCK_TABLE:
                detail.table.col_count = e.a;
                detail.table.head_row_count = e.b;
                // The first piece of a long table holds its head rows and the first body rows.
                detail.table.body_row_count =
                    c.table >= 0 ? quint32(c.tableRows) - std::min(e.b, quint32(c.tableRows)) : e.c;
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                detail.td.align = MD_ALIGN(e.a);
                break;
            default:
                break;
            }
            builder.enterBlock(MD_BLOCKTYPE(e.type), &detail);
            break;
        case MdEvent::leaveBlock:
            builder.leaveBlock(MD_BLOCKTYPE(e.type), &detail);
            break;
        case MdEvent::enterSpan:
            if (e.type == MD_SPAN_A || e.type == MD_SPAN_IMG) {
                const QByteArray& value = d->attributes.at(qsizetype(e.a));
                MD_ATTRIBUTE& attr = e.type == MD_SPAN_A ? detail.a.href : detail.img.src;
                attr.text = value.constData();
                attr.size = MD_SIZE(value.size());
                attr.substr_types = noTypes;
                attr.substr_offsets = noOffsets;
            }
            builder.enterSpan(MD_SPANTYPE(e.type), &detail);
            break;
        case MdEvent::leaveSpan:
            builder.leaveSpan(MD_SPANTYPE(e.type), &detail);
            break;
        case MdEvent::text: {
            const char* base = e.c ? d->extra.constData() : d->utf8.constData();
            builder.text(MD_TEXTTYPE(e.type), base + e.a, e.b);
            break;
        }
        }
    }
    if (c.table >= 0 && c.tableGoesOn) builder.leaveBlock(MD_BLOCK_TABLE, nullptr);
    builder.finish();
    return out;
}

void layOutMarkdownDocument(QTextDocument* document, qreal width) {
    if (!dynamic_cast<NoLayout*>(document->documentLayout())) {
        document->setTextWidth(width);
        return;
    }
    // Laid out once, at the width it is shown at: the document makes its own layout when none is
    // set. A null page size holds that layout back until the check boxes' handler is in (laid out
    // without it, the first boxes of the text would take no room until the next layout).
    document->setPageSize(QSizeF(0, 0));
    document->setDocumentLayout(nullptr);
    if (auto* boxes = document->findChild<CheckBoxObject*>())
        document->documentLayout()->registerHandler(kMarkdownCheckBoxObjectType, boxes);
    document->setTextWidth(width);
}

void paintMarkdownQuoteBars(QPainter* painter, QTextDocument* document, const QRectF& clip) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    if (!layout || dynamic_cast<NoLayout*>(layout)) return;
    // Quotes lie inside the frames around them: a frame wholly outside `clip` is not entered.
    std::vector<QTextFrame*> open{document->rootFrame()};
    while (!open.empty()) {
        QTextFrame* parent = open.back();
        open.pop_back();
        for (QTextFrame* frame : parent->childFrames()) {
            const QRectF r = layout->frameBoundingRect(frame);
            if (r.isEmpty() || r.bottom() < clip.top() || r.top() > clip.bottom()) continue;
            open.push_back(frame);
            const QTextFrameFormat f = frame->frameFormat();
            if (!f.hasProperty(kMarkdownQuoteLevelProperty)) continue;
            const QRectF inside = r.adjusted(f.leftMargin(), f.topMargin(), -f.rightMargin(), -f.bottomMargin());
            painter->fillRect(QRectF(inside.left(), inside.top(), f.doubleProperty(kMarkdownQuoteBarWidthProperty),
                                     inside.height()),
                              f.colorProperty(kMarkdownQuoteBarColorProperty));
        }
    }
}

MarkdownViewRender renderMarkdownView(const QString& content, const MarkdownViewColors& colors) {
    const MarkdownViewOutline outline(content);
    MarkdownViewRender out;
    out.header = outline.header();
    out.taskItems = outline.taskItems();
    out.linkTargets = outline.linkTargets();
    for (int i = 0; i < outline.chunkCount(); ++i) {
        MarkdownViewRender chunk = outline.buildChunk(i, colors);
        for (auto& segment : chunk.segments)
            out.segments.push_back(std::move(segment));
        for (auto& boxes : chunk.checkBoxes)
            out.checkBoxes.push_back(std::move(boxes));
    }
    return out;
}

QList<MarkdownTaskItem> markdownTaskItems(const QString& content) {
    return MarkdownViewOutline(content).taskItems();
}

QString setMarkdownTaskItemChecked(const QString& content, int index, bool checked) {
    const QList<MarkdownTaskItem> items = markdownTaskItems(content);
    if (index < 0 || index >= items.size()) return content;
    const MarkdownTaskItem& item = items.at(index);
    if (item.offset < 0 || item.offset + 2 >= content.size() || content.at(item.offset) != u'[')
        return content;
    QString out = content;
    out[item.offset + 1] = checked ? u'x' : u' ';
    return out;
}

} // namespace kv

#include "markdown_view_document.moc"
