#include "markdown_view_document.h"

#include "core/text_scale.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <md4c.h>

namespace kv {

// ---------------------------------------------------------------------------------------------
// Preparing the body
// ---------------------------------------------------------------------------------------------

namespace {

bool isFenceLine(const QString& line) {
    const QString t = js::trim(line);
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

/// Lines of the prepared body, each with the input line it came from (-1 for an inserted blank).
struct PreparedBody {
    QStringList lines;
    QList<int> sourceLine;
};

PreparedBody prepareBody(const QString& text) {
    static const js::Regex imageLine = js::regex(QStringLiteral("^\\s*!\\[[^\\]]*\\]\\([^)]+\\)\\s*$"));
    const QStringList input =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    PreparedBody out;
    bool inFence = false;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QString& line = input.at(i);
        if (isFenceLine(line)) {
            inFence = !inFence;
        } else if (!inFence && imageLine.match(line).hasMatch()) {
            if (!out.lines.isEmpty() && !js::trim(out.lines.back()).isEmpty()) {
                out.lines << QString();
                out.sourceLine << -1;
            }
            out.lines << js::trim(line);
            out.sourceLine << int(i);
            if (i + 1 < input.size() && !js::trim(input.at(i + 1)).isEmpty()) {
                out.lines << QString();
                out.sourceLine << -1;
            }
            continue;
        }
        out.lines << line;
        out.sourceLine << int(i);
    }
    return out;
}

} // namespace

QString normalizeMarkdownBlocksForDisplay(const QString& text) {
    return prepareBody(text).lines.join(u'\n');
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
    c.quoteBackground = dark ? QColor(0x336366F1) : QColor(0x146366F1);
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
        : QObject(parent), m_checked(colors.checkedBox), m_unchecked(colors.uncheckedBox) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override {
        const double side = TextScale::px(kMarkdownCheckBoxSize);
        return {side + TextScale::px(8), side};
    }

    void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override {
        const double side = TextScale::px(kMarkdownCheckBoxSize);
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
    ViewBuilder(const MarkdownViewColors& colors, MarkdownViewRender& out, const QByteArray& utf8)
        : m_colors(colors), m_out(out), m_utf8(utf8) {
        m_mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        startDocument();
    }

    void finish() { finishDocument(); }

    int enterBlock(MD_BLOCKTYPE type, void* detail);
    int leaveBlock(MD_BLOCKTYPE type, void* detail);
    void leaveBlockInner(MD_BLOCKTYPE type, void* detail);
    int enterSpan(MD_SPANTYPE type, void* detail);
    int leaveSpan(MD_SPANTYPE type, void* detail);
    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size);

    /// Task marks met, as byte offsets into the body.
    std::vector<std::pair<MD_OFFSET, bool>> taskMarks;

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
    double px(double logical) const { return TextScale::px(logical); }

    const MarkdownViewColors& m_colors;
    MarkdownViewRender& m_out;
    const QByteArray& m_utf8;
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
    int m_docFrames = 0;    ///< frames (code, quotes, tables, rules) in the current document
    int m_docTopBlocks = 0; ///< top-level blocks in the current document
    void maybeSplit();
};

void ViewBuilder::startDocument() {
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    QFont font;
    font.setPixelSize(TextScale::px(15.5));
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
    m_docFrames = 0;
    m_docTopBlocks = 0;
}

void ViewBuilder::maybeSplit() {
    // Text layout slows down with every frame a document holds (positions are looked up through
    // the frame tree), so a long body is cut into documents of a few dozen top-level blocks.
    ++m_docTopBlocks;
    if (m_docFrames >= 12 || m_docTopBlocks >= 80) {
        finishDocument();
        startDocument();
    }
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
    f.setProperty(QTextFormat::FontPixelSize, TextScale::px(15.5));
    return f;
}

QTextBlockFormat ViewBuilder::paragraphFormat() const {
    QTextBlockFormat f;
    f.setLineHeight(175, QTextBlockFormat::ProportionalHeight);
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
        f.setAnchorHref(kMarkdownLinkAnchorPrefix + QString::number(m_out.linkTargets.size()));
        m_out.linkTargets << target;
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
            c.setProperty(QTextFormat::FontPixelSize, TextScale::px(13.5));
        }
        m_charStack.assign(1, c);
        break;
    }
    case MD_BLOCK_H: {
        const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
        static constexpr double sizes[] = {24, 20, 17, 15};
        const double size = sizes[std::min<unsigned>(level, 4) - 1];
        QTextBlockFormat f;
        f.setTopMargin(px(level <= 2 ? 14 : 10));
        f.setBottomMargin(px(6));
        f.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        f.setHeadingLevel(int(level));
        newBlock(f);
        QTextCharFormat c = baseChar();
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(size));
        c.setFontWeight(level <= 2 ? QFont::Bold : QFont::DemiBold);
        m_charStack.assign(1, c);
        m_headingOpen = true;
        break;
    }
    case MD_BLOCK_QUOTE: {
        if (!m_fresh) m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QTextTableFormat tf;
        tf.setBorder(0);
        tf.setCellSpacing(0);
        tf.setCellPadding(0);
        tf.setMargin(0);
        tf.setBottomMargin(px(8));
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setColumnWidthConstraints(
            {QTextLength(QTextLength::FixedLength, 3.5), QTextLength(QTextLength::VariableLength, 0)});
        QTextTable* table = m_cursor.insertTable(1, 2, tf);
        ++m_docFrames;
        QTextTableCellFormat bar;
        bar.setBackground(m_colors.quoteBar);
        table->cellAt(0, 0).setFormat(bar);
        QTextTableCellFormat body;
        body.setBackground(m_colors.quoteBackground);
        body.setPadding(px(10));
        table->cellAt(0, 1).setFormat(body);
        m_frames.push_back(table);
        m_containers.push_back(Container::quote);
        m_cursor = table->cellAt(0, 1).firstCursorPosition();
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
            const int index = int(taskMarks.size());
            taskMarks.emplace_back(li->task_mark_offset, checked);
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
        ++m_docFrames;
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
        ff.setPadding(px(10));
        ff.setMargin(0);
        ff.setBottomMargin(px(8));
        QTextFrame* frame = m_cursor.insertFrame(ff);
        ++m_docFrames;
        m_frames.push_back(frame);
        m_containers.push_back(Container::code);
        QTextCharFormat c = baseChar();
        c.setFontFamilies({m_mono});
        c.setForeground(m_colors.codeText);
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(13));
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
        const int rows = int(td->head_row_count + td->body_row_count);
        QTextTable* table = m_cursor.insertTable(std::max(1, rows), std::max(1, int(td->col_count)), tf);
        ++m_docFrames;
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
        c.setProperty(QTextFormat::FontPixelSize, TextScale::px(13));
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

int ViewBuilder::leaveBlock(MD_BLOCKTYPE type, void* detail) {
    leaveBlockInner(type, detail);
    if (type != MD_BLOCK_DOC && m_containers.empty() && !m_headingOpen && m_imageDepth == 0 &&
        (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_QUOTE || type == MD_BLOCK_CODE ||
         type == MD_BLOCK_TABLE || type == MD_BLOCK_HR || type == MD_BLOCK_UL || type == MD_BLOCK_OL))
        maybeSplit();
    return 0;
}

void ViewBuilder::leaveBlockInner(MD_BLOCKTYPE type, void*) {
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
        f.setProperty(QTextFormat::FontPixelSize, TextScale::px(12.5));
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
            f.setAnchorHref(kMarkdownLinkAnchorPrefix + QString::number(m_out.linkTargets.size()));
            f.setToolTip(href);
            m_out.linkTargets << href;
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

int onEnterBlock(MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<ViewBuilder*>(u)->enterBlock(t, d);
}
int onLeaveBlock(MD_BLOCKTYPE t, void* d, void* u) {
    return static_cast<ViewBuilder*>(u)->leaveBlock(t, d);
}
int onEnterSpan(MD_SPANTYPE t, void* d, void* u) {
    return static_cast<ViewBuilder*>(u)->enterSpan(t, d);
}
int onLeaveSpan(MD_SPANTYPE t, void* d, void* u) {
    return static_cast<ViewBuilder*>(u)->leaveSpan(t, d);
}
int onText(MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
    return static_cast<ViewBuilder*>(u)->text(t, s, n);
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

/// Runs md4c over the prepared body of `content`; fills `out` (documents only when `colors` is set)
/// and answers the task items with their places in `content`.
QList<MarkdownTaskItem> parseBody(const QString& content, const MarkdownViewColors& colors,
                                  MarkdownViewRender& out) {
    out.header = parseMarkdownFrontmatter(content);
    const PreparedBody body = prepareBody(out.header.content);
    const QByteArray utf8 = body.lines.join(u'\n').toUtf8();

    ViewBuilder builder(colors, out, utf8);
    MD_PARSER parser{};
    parser.flags = kParseFlags;
    parser.enter_block = onEnterBlock;
    parser.leave_block = onLeaveBlock;
    parser.enter_span = onEnterSpan;
    parser.leave_span = onLeaveSpan;
    parser.text = onText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
    builder.finish();

    // Map each task mark (a byte offset into the prepared body) back onto `content`.
    QList<MarkdownTaskItem> items;
    if (builder.taskMarks.empty()) return items;
    const int firstLine = bodyFirstLine(content, out.header);
    QList<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < content.size(); ++i)
        if (content.at(i) == u'\n') lineStarts << i + 1;
    for (const auto& [offset, checked] : builder.taskMarks) {
        const qsizetype byteLineStart = utf8.lastIndexOf('\n', qsizetype(offset) - 1) + 1;
        const int bodyLine = int(utf8.left(qsizetype(offset)).count('\n'));
        const qsizetype column =
            QString::fromUtf8(utf8.constData() + byteLineStart, qsizetype(offset) - byteLineStart).size() - 1;
        const int source = body.sourceLine.value(bodyLine, -1);
        MarkdownTaskItem item;
        item.index = int(items.size());
        item.checked = checked;
        item.line = source < 0 ? -1 : firstLine + source;
        item.column = column;
        item.offset =
            item.line >= 0 && item.line < lineStarts.size() ? lineStarts.at(item.line) + column : -1;
        items << item;
    }
    return items;
}

} // namespace

void layOutMarkdownDocument(QTextDocument* document, qreal width) {
    if (!dynamic_cast<NoLayout*>(document->documentLayout())) {
        document->setTextWidth(width);
        return;
    }
    // Laid out once, at the width it is shown at: the document makes its own layout when none is set.
    document->setTextWidth(width);
    document->setDocumentLayout(nullptr);
    if (auto* boxes = document->findChild<CheckBoxObject*>())
        document->documentLayout()->registerHandler(kMarkdownCheckBoxObjectType, boxes);
}

MarkdownViewRender renderMarkdownView(const QString& content, const MarkdownViewColors& colors) {
    MarkdownViewRender out;
    out.taskItems = parseBody(content, colors, out);
    return out;
}

QList<MarkdownTaskItem> markdownTaskItems(const QString& content) {
    return renderMarkdownView(content, MarkdownViewColors::forTheme(false, QColor())).taskItems;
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
