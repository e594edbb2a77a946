#include "kalmo_markdown_view.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/worker.h"
#include "utils/js_text.h"
#include "utils/note_header_kind.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

namespace {

bool paletteIsDark(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

/// A rounded chip: an optional icon and a one-line plain text on a tint.
class Chip : public QWidget {
public:
    Chip(const QString& iconName, const QString& text, const QColor& accent, QWidget* parent)
        : QWidget(parent), m_accent(accent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 10, 3);
        row->setSpacing(4);
        if (!iconName.isEmpty()) {
            auto* icon = new QLabel(this);
            icon->setPixmap(
                MaterialIcon::pixmap(iconName, accent, TextScale::px(this, 14), devicePixelRatioF()));
            row->addWidget(icon);
        }
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        setScaledFont(label, 12.5, QFont::Medium);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, accent);
        label->setPalette(pal);
        row->addWidget(label);
        setToolTip(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m_accent, paletteIsDark(this) ? 0.20 : 0.12));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QColor m_accent;
};

/// The view's column of chunks; tells the view the width it is about to be measured or laid out
/// at, before it does so.
class ChunkColumn : public QVBoxLayout {
public:
    ChunkColumn(QWidget* parent, std::function<void(int)> beforeWidth)
        : QVBoxLayout(parent), m_beforeWidth(std::move(beforeWidth)) {}
    int heightForWidth(int width) const override {
        m_beforeWidth(width);
        return QVBoxLayout::heightForWidth(width);
    }
    void setGeometry(const QRect& rect) override {
        m_beforeWidth(rect.width());
        QVBoxLayout::setGeometry(rect);
    }
    /// As wide as the view is: the layouts above measure the view at its hinted width, and any
    /// other width than the one it has would lay its pieces out once more.
    QSize sizeHint() const override {
        QSize hint = QVBoxLayout::sizeHint();
        const QWidget* view = parentWidget();
        if (view && view->testAttribute(Qt::WA_Resized) && view->width() > 40) hint.setWidth(view->width());
        return hint;
    }

private:
    std::function<void(int)> m_beforeWidth;
};

/// What a screen reader says on reaching a text segment: its text on one line, cut after about
/// two sentences' worth so a long answer is not read whole before the person can move on.
QString spokenName(const QTextDocument& document) {
    constexpr int kMostChars = 160;
    // Without the pictures standing in the text (a to-do's box), which a reader would spell out.
    QString text = document.toPlainText().remove(QChar::ObjectReplacementCharacter).simplified();
    if (text.size() > kMostChars) {
        int cut = kMostChars;
        // Not between the halves of a surrogate pair.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text = text.left(cut).trimmed() + QChar(0x2026);
    }
    return text;
}

QString joinedValue(const FrontmatterValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    return std::get<QStringList>(value).join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------------------------------------

MarkdownTextSegment::MarkdownTextSegment(std::unique_ptr<QTextDocument> document,
                                         std::vector<MarkdownViewCheckBox> checkBoxes, bool selectable,
                                         const QString& styleSheet, QWidget* parent)
    : QTextBrowser(parent), m_document(std::move(document)), m_checkBoxes(std::move(checkBoxes)) {
    setObjectName(QStringLiteral("kalmo_markdown_text"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    // The segment sets the document's width itself (ensureDocument); with the widget's width the
    // browser would lay the whole document out again on every resize and on attaching it.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(styleSheet);
    // Its padding (its contents margins) counts in its height from the first measure on.
    ensurePolished();
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                             Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                       : Qt::LinksAccessibleByMouse);
    if (!selectable) setFocusPolicy(Qt::NoFocus);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkClicked(url.toString()); });
    // The focus ring around a link or box reached by keys reaches beyond the selection.
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
}

MarkdownTextSegment::~MarkdownTextSegment() {
    // The browser must let go of the document before it is freed.
    if (m_attached) setDocument(new QTextDocument(this));
}

QTextDocument* MarkdownTextSegment::renderedDocument() const {
    return m_document.get();
}

void MarkdownTextSegment::ensureDocument(int width) const {
    const int w = std::max(1, width - 2 * frameWidth());
    if (!m_attached) {
        // Shown first, while it has no text layout yet (attaching costs nothing then), and laid
        // out once at the first width asked for.
        auto* self = const_cast<MarkdownTextSegment*>(this);
        self->m_attached = true;
        self->setDocument(m_document.get());
        layOutMarkdownDocument(m_document.get(), w);
    } else if (!qFuzzyCompare(m_document->textWidth(), qreal(w))) {
        m_document->setTextWidth(w);
    }
}

int MarkdownTextSegment::heightForWidth(int width) const {
    ensureDocument(width);
    return int(std::ceil(m_document->size().height())) + verticalFrame();
}

int MarkdownTextSegment::verticalFrame() const {
    // A piece of a long table has the room of its padding above and below it, so that it meets the
    // next piece exactly.
    if (m_document->property(kMarkdownTablePieceAboveProperty).toBool() ||
        m_document->property(kMarkdownTablePieceBelowProperty).toBool())
        return contentsMargins().top() + contentsMargins().bottom();
    return 2 * frameWidth();
}

QSize MarkdownTextSegment::sizeHint() const {
    // Asked while a layout places it, before it has its width: once laid out, the size it has (any
    // other width would lay the whole document out again), else the width of its parent, which
    // it spans, when that is known.
    if (m_attached) {
        m_hintWidth = m_document->textWidth();
        return QSize(int(std::lround(m_document->textWidth())), int(std::ceil(m_document->size().height()))) +
               QSize(2 * frameWidth(), verticalFrame());
    }
    // The chunk it sits in and the view span the same width: a view given its width before it is
    // measured (an answer's piece) has its segments laid out once, at that width.
    int w = 480;
    for (const QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (above->testAttribute(Qt::WA_Resized) && above->width() > 1) {
            w = above->width();
            break;
        }
        if (qobject_cast<const KalmoMarkdownView*>(above)) break;
    }
    return {w, heightForWidth(w)};
}

QSize MarkdownTextSegment::minimumSizeHint() const {
    return {0, 0};
}

void MarkdownTextSegment::resizeEvent(QResizeEvent* event) {
    ensureDocument(width());
    QTextBrowser::resizeEvent(event);
    const int h = heightForWidth(width());
    // The layouts keep the size hint given last (their minimum, too): a new width makes it stale.
    if (h != height() || m_hintWidth != m_document->textWidth()) updateGeometry();
}

void MarkdownTextSegment::changeEvent(QEvent* event) {
    // The document carries its own fonts (the view builds new documents when the font changes);
    // the browser would make the widget's font the document's and lay it all out again.
    if (event->type() == QEvent::FontChange && m_attached) return;
    QTextBrowser::changeEvent(event);
}

void MarkdownTextSegment::keyPressEvent(QKeyEvent* event) {
    // The page keys belong to the page around it (the segment never scrolls).
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
        (ctrl && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End))) {
        event->ignore();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

namespace {
/// The view a text piece belongs to, when it is read as one document.
KalmoMarkdownView* documentOf(const QWidget* piece) {
    for (QWidget* above = piece->parentWidget(); above; above = above->parentWidget())
        if (auto* view = qobject_cast<KalmoMarkdownView*>(above)) return view->readAsDocument() ? view : nullptr;
    return nullptr;
}
} // namespace

bool MarkdownTextSegment::focusNextPrevChild(bool next) {
    KalmoMarkdownView* view = documentOf(this);
    if (!view) {
        bool moved = QTextBrowser::focusNextPrevChild(next);
        // Boxes that do not react (a preview's) are no stops: Tab goes on past them.
        while (moved && !m_boxesActive && hasFocus() && selectedBox() >= 0)
            moved = QTextBrowser::focusNextPrevChild(next);
        markBoxesInactive();
        // Tab went on to a box inside the text: a reader hears it as the check box it is, focused.
        if (hasFocus() && selectedBox() >= 0) announceSelectedAnchor();
        return moved;
    }
    // A piece of a document: its links and boxes, then those of the pieces after it; the text
    // itself is reached only as the document's first stop.
    if (stepAnchor(next)) {
        announceSelectedAnchor();
        return true;
    }
    if (view->stepAcrossPieces(this, next)) return true;
    markBoxesInactive();
    clearAnchor();
    return QWidget::focusNextPrevChild(next);
}

void MarkdownTextSegment::markBoxesInactive() {
    for (const QPointer<QWidget>& standIn : m_boxStandIns)
        if (standIn) standIn->setProperty("kvAccessibleActive", false);
    if (m_linkStandIn) m_linkStandIn->setProperty("kvAccessibleActive", false);
}

void MarkdownTextSegment::focusInEvent(QFocusEvent* event) {
    QTextBrowser::focusInEvent(event);
    viewport()->update(); // the focus ring, when a link or box is selected
    // Taken with a link or box selected (Tab from another piece, Shift+Tab from after the note):
    // a reader hears that link or box, and not the text around it first. Qt's announcement of the
    // text is left out only for a focus given to it (Tab, a click), whose announcement follows at
    // once; not for one handed back with the window or by a menu closing.
    if (QAccessible::isActive() && textCursor().hasSelection() && documentOf(this)) {
        announceSelectedAnchor();
        if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
            keepFocusAnnouncedInside(this);
    }
}

void MarkdownTextSegment::focusOutEvent(QFocusEvent* event) {
    markBoxesInactive();
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

std::vector<MarkdownTextSegment::AnchorSpan> MarkdownTextSegment::anchorSpans() const {
    std::vector<AnchorSpan> spans;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
            // Boxes that do not react are no stops.
            if (!m_boxesActive && format.anchorHref().startsWith(kMarkdownTaskAnchorPrefix)) continue;
            const int start = fragment.position();
            const int end = start + fragment.length();
            // A link written in several styles is several fragments: one link.
            if (!spans.empty() && spans.back().end == start && spans.back().href == format.anchorHref())
                spans.back().end = end;
            else
                spans.push_back({start, end, format.anchorHref()});
        }
    return spans;
}

bool MarkdownTextSegment::hasAnchors() const {
    return !anchorSpans().empty();
}

void MarkdownTextSegment::selectSpan(const AnchorSpan& span) {
    heightForWidth(std::max(width(), 1)); // the rendered document in place
    QTextCursor cursor(document());
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // The page around it scrolls to show it (the text itself never scrolls).
    for (QWidget* above = parentWidget(); above; above = above->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget()) {
            if (QLayout* layout = area->widget()->layout()) layout->activate();
            const QRect shown = cursorRect(cursor);
            const QPoint at = viewport()->mapTo(area->widget(), shown.center());
            area->ensureVisible(at.x(), at.y(), 0, shown.height() + 24);
            break;
        }
}

bool MarkdownTextSegment::stepAnchor(bool next) {
    const QTextCursor cursor = textCursor();
    const std::vector<AnchorSpan> spans = anchorSpans();
    if (next) {
        const int from = cursor.hasSelection() ? cursor.selectionEnd() : cursor.position();
        for (const AnchorSpan& span : spans)
            if (span.start >= from) {
                selectSpan(span);
                return true;
            }
        return false;
    }
    // Backwards only from a link or box: the text with the caret in it is the first stop.
    if (!cursor.hasSelection()) return false;
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        if (it->end <= cursor.selectionStart()) {
            selectSpan(*it);
            return true;
        }
    return false;
}

void MarkdownTextSegment::selectAnchor(bool first) {
    const std::vector<AnchorSpan> spans = anchorSpans();
    if (spans.empty()) {
        clearAnchor();
        return;
    }
    selectSpan(first ? spans.front() : spans.back());
}

void MarkdownTextSegment::clearAnchor() {
    if (!textCursor().hasSelection() && textCursor().position() == 0) return;
    heightForWidth(std::max(width(), 1));
    setTextCursor(QTextCursor(document()));
}

QList<QRectF> MarkdownTextSegment::focusedAnchorRects() const {
    const QTextCursor cursor = textCursor();
    if (!hasFocus() || !cursor.hasSelection()) return {};
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    const std::vector<AnchorSpan> spans = anchorSpans();
    if (std::none_of(spans.begin(), spans.end(),
                     [&](const AnchorSpan& span) { return span.start == start && span.end == end; }))
        return {};
    // A box: the square drawn, with room round it as a link's line has.
    if (const int box = selectedBox(); box >= 0)
        return {QRectF(checkBoxRect(box))
                    .translated(horizontalScrollBar()->value(), verticalScrollBar()->value())
                    .adjusted(0, -2, 0, 2)};
    QList<QRectF> rects;
    for (QTextBlock block = m_document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = m_document->documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int from = std::max(start - block.position(), line.textStart());
            const int to = std::min(end - block.position(), line.textStart() + line.textLength());
            if (from >= to) continue;
            const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
            rects << QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    return rects;
}

void MarkdownTextSegment::paintEvent(QPaintEvent* event) {
    const QList<QRectF> focused = focusedAnchorRects();
    if (focused.isEmpty()) QTextBrowser::paintEvent(event);
    QPainter p(viewport());
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    p.translate(-scrolled);
    const QRectF clip = QRectF(event->rect()).translated(scrolled);
    if (!focused.isEmpty()) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        context.clip = clip;
        m_document->documentLayout()->draw(&p, context);
    }
    // The quotes' bars (the document draws their tinted frames).
    paintMarkdownQuoteBars(&p, m_document.get(), clip);
    if (focused.isEmpty()) return;
    // The link or box the keys reached is not text the person selected: it is drawn as it is, with
    // the focus ring the app's fields show (2 px in the highlight colour) around it.
    const QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    for (const QRectF& r : focused)
        p.drawRoundedRect(r.adjusted(-3, -1, 3, 1), 4, 4);
}

void MarkdownTextSegment::announceSelectedAnchor() {
    markBoxesInactive();
    if (!QAccessible::isActive() || !hasFocus()) return;
    QWidget* standIn = nullptr;
    if (const int box = selectedBox(); box >= 0)
        standIn = boxStandIn(box);
    else if (textCursor().hasSelection())
        standIn = linkStandIn();
    if (!standIn) return;
    standIn->setProperty("kvAccessibleActive", true);
    QAccessibleEvent event(standIn, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

QWidget* MarkdownTextSegment::linkStandIn() {
    const QTextCursor cursor = textCursor();
    QTextCursor inside(cursor);
    inside.setPosition(cursor.selectionStart() + 1);
    if (!inside.charFormat().anchorHref().startsWith(kMarkdownLinkAnchorPrefix)) return nullptr;
    ensureAccessibleRoles();
    if (!m_linkStandIn) {
        m_linkStandIn = new QWidget(viewport());
        m_linkStandIn->setObjectName(QStringLiteral("kalmo_markdown_link"));
        m_linkStandIn->setFocusPolicy(Qt::NoFocus);
        m_linkStandIn->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_linkStandIn->setProperty("kvAccessibleRole", int(QAccessible::Link));
    }
    // Named by the words it shows; one stand-in follows the link selected.
    QString text = cursor.selectedText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    m_linkStandIn->setAccessibleName(text.simplified());
    QTextCursor start(cursor);
    start.setPosition(cursor.selectionStart());
    QTextCursor end(cursor);
    end.setPosition(cursor.selectionEnd());
    m_linkStandIn->setGeometry(cursorRect(start).united(cursorRect(end)));
    m_linkStandIn->show();
    return m_linkStandIn;
}

int MarkdownTextSegment::selectedBox() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return -1;
    QTextCursor inside(cursor);
    inside.setPosition(cursor.selectionStart() + 1);
    const QString anchor = inside.charFormat().anchorHref();
    if (!anchor.startsWith(kMarkdownTaskAnchorPrefix)) return -1;
    bool ok = false;
    const int index = anchor.mid(kMarkdownTaskAnchorPrefix.size()).toInt(&ok);
    for (int i = 0; ok && i < int(m_checkBoxes.size()); ++i)
        if (m_checkBoxes[size_t(i)].index == index) return i;
    return -1;
}

QWidget* MarkdownTextSegment::boxStandIn(int i) {
    ensureAccessibleRoles();
    if (m_boxStandIns.size() < m_checkBoxes.size()) m_boxStandIns.resize(m_checkBoxes.size());
    QPointer<QWidget>& standIn = m_boxStandIns[size_t(i)];
    const MarkdownViewCheckBox& box = m_checkBoxes[size_t(i)];
    if (!standIn) {
        standIn = new QWidget(viewport());
        standIn->setObjectName(QStringLiteral("kalmo_markdown_box"));
        standIn->setFocusPolicy(Qt::NoFocus);
        standIn->setAttribute(Qt::WA_TransparentForMouseEvents);
        standIn->setProperty("kvAccessibleRole", int(QAccessible::CheckBox));
        // The to-do's text: its line, without the box drawn in front of it.
        QString text = m_document->findBlock(box.position).text();
        text.remove(QChar::ObjectReplacementCharacter);
        standIn->setAccessibleName(m_strings.todoBoxName(text.trimmed()));
        standIn->setProperty("kvAccessibleChecked", box.checked);
    }
    standIn->setGeometry(checkBoxRect(i));
    standIn->show();
    return standIn;
}

void MarkdownTextSegment::announceBoxChecked(int index) {
    for (int i = 0; i < int(m_checkBoxes.size()); ++i)
        if (m_checkBoxes[size_t(i)].index == index) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(boxStandIn(i), changed);
            QAccessible::updateAccessibility(&event);
            return;
        }
}

bool MarkdownTextSegment::setBoxChecked(int index, bool checked) {
    for (int i = 0; i < int(m_checkBoxes.size()); ++i) {
        MarkdownViewCheckBox& box = m_checkBoxes[size_t(i)];
        if (box.index != index) continue;
        // The stand-in is made with the state drawn before, so that the change is one event.
        QWidget* standIn = QAccessible::isActive() ? boxStandIn(i) : nullptr;
        box.checked = checked;
        QTextCursor cursor(m_document.get());
        cursor.setPosition(box.position);
        cursor.setPosition(box.position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setProperty(kMarkdownCheckBoxCheckedProperty, checked);
        {
            // Only the drawing changes: the text a reader has is the same, so the browser is not
            // told of an edit (which it would pass on as text removed and inserted).
            const QSignalBlocker quiet(m_document.get());
            cursor.mergeCharFormat(format);
        }
        viewport()->update();
        if (standIn) setAccessibleChecked(standIn, checked);
        return true;
    }
    return false;
}

void MarkdownTextSegment::wheelEvent(QWheelEvent* event) {
    event->ignore(); // the view never scrolls: the wheel belongs to the page around it
}

QRect MarkdownTextSegment::checkBoxRect(int i) const {
    if (i < 0 || i >= int(m_checkBoxes.size())) return {};
    ensureDocument(width());
    const int pos = m_checkBoxes[size_t(i)].position;
    const QTextBlock block = m_document->findBlock(pos);
    const QTextLayout* layout = block.layout();
    if (!block.isValid() || !layout) return {};
    const int rel = pos - block.position();
    const QTextLine line = layout->lineForTextPosition(rel);
    if (!line.isValid()) return {};
    const QRectF blockRect = m_document->documentLayout()->blockBoundingRect(block);
    const double x = line.cursorToX(rel);
    const int side = TextScale::px(this, kMarkdownCheckBoxSize);
    const QRectF r(blockRect.left() + x, blockRect.top() + line.y(), side + 4, line.height());
    return r.toAlignedRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

int MarkdownTextSegment::checkBoxAt(const QPoint& viewportPos) const {
    for (int i = 0; i < int(m_checkBoxes.size()); ++i)
        if (checkBoxRect(i).contains(viewportPos)) return i;
    return -1;
}

void MarkdownTextSegment::mousePressEvent(QMouseEvent* event) {
    if (m_boxesActive && event->button() == Qt::LeftButton) {
        m_pressedBox = checkBoxAt(event->position().toPoint());
        if (m_pressedBox >= 0) {
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void MarkdownTextSegment::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressedBox >= 0) return;
    QTextBrowser::mouseMoveEvent(event);
    const bool overBox =
        m_boxesActive && event->buttons() == Qt::NoButton && checkBoxAt(event->position().toPoint()) >= 0;
    if (overBox != m_hoveringBox) {
        m_hoveringBox = overBox;
        if (overBox)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
    }
}

void MarkdownTextSegment::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressedBox >= 0) {
        const int pressed = m_pressedBox;
        m_pressedBox = -1;
        if (event->button() == Qt::LeftButton && checkBoxAt(event->position().toPoint()) == pressed) {
            const MarkdownViewCheckBox box = m_checkBoxes[size_t(pressed)];
            emit checkBoxClicked(box.index, box.checked);
        }
        event->accept();
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

MarkdownFrontmatterPropertyBar::MarkdownFrontmatterPropertyBar(const FrontmatterProperties& properties,
                                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("kalmo_markdown_header_bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* chips = new QWidget(this);
    auto* chipRow = new FlowLayout(chips, 6, 6);
    chipRow->setRowsLeftAligned(true);
    auto* props = new QWidget(this);
    auto* propRow = new FlowLayout(props, 12, 4);
    propRow->setRowsLeftAligned(true);

    const QColor tagColor = paletteIsDark(this) ? QColor(0xFF818CF8) : QColor(0xFF4F46E5);
    QColor muted = palette().color(QPalette::WindowText);
    muted.setAlphaF(0.55f);
    for (const auto& [key, value] : properties) {
        const QString lower = key.toLower();
        const auto* text = std::get_if<QString>(&value);
        const auto* list = std::get_if<QStringList>(&value);
        if (lower == u"type" && text) {
            const NoteHeaderKindStyle style = NoteHeaderKinds::style(NoteHeaderKinds::fromValue(*text));
            auto* chip = new Chip(style.iconName, *text, QColor::fromRgba(style.accent), chips);
            chip->setObjectName(QStringLiteral("kalmo_markdown_header_type"));
            chipRow->addWidget(chip);
            continue;
        }
        if ((lower == u"tags" || lower == u"tag") && list) {
            for (const QString& tag : *list) {
                auto* chip = new Chip(QString(), QStringLiteral("#") + tag, tagColor, chips);
                chip->setObjectName(QStringLiteral("kalmo_markdown_header_tag_") + tag);
                chipRow->addWidget(chip);
            }
            continue;
        }
        auto* line = new QWidget(props);
        line->setObjectName(QStringLiteral("kalmo_markdown_header_property_") + key);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* k = new QLabel(key + QStringLiteral(": "), line);
        k->setTextFormat(Qt::PlainText);
        setScaledFont(k, 12.5, QFont::DemiBold);
        QPalette kp = k->palette();
        kp.setColor(QPalette::WindowText, muted);
        k->setPalette(kp);
        auto* v = new QLabel(joinedValue(value), line);
        v->setTextFormat(Qt::PlainText);
        setScaledFont(v, 12.5);
        h->addWidget(k);
        h->addWidget(v);
        line->setAccessibleName(k->text() + v->text());
        propRow->addWidget(line);
    }
    column->addWidget(chips);
    column->addWidget(props);
    chips->setVisible(chipRow->count() > 0);
    props->setVisible(propRow->count() > 0);
}

void MarkdownFrontmatterPropertyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteIsDark(this);
    p.setBrush(dark ? QColor(255, 255, 255, 12) : QColor(99, 102, 241, 12));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 22), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------------------------------------

KalmoMarkdownView::KalmoMarkdownView(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)),
      m_layout(new ChunkColumn(this, [this](int width) { beforeLayoutAt(width); })),
      m_idle(new QTimer(this)) {
    setObjectName(QStringLiteral("kalmo_markdown_view"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_idle->setSingleShot(true);
    m_idle->setInterval(0);
    connect(m_idle, &QTimer::timeout, this, &KalmoMarkdownView::buildInIdleSlice);
    m_rebuilding = true;
    setScaledFont(this, 15.5); // a text-scale change re-applies it and so rebuilds the view
    m_rebuilding = false;
    rebuild();
}

KalmoMarkdownView::~KalmoMarkdownView() = default;

void KalmoMarkdownView::setParams(Params params) {
    m_params = std::move(params);
    rebuild();
}

QString KalmoMarkdownView::linkCopiedMessage(const QString& target) {
    return QStringLiteral("已复制链接: ") + target;
}

void KalmoMarkdownView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) rebuild();
}

bool KalmoMarkdownView::isFullyBuilt() const {
    return m_unbuilt == 0 && !m_parsingAside;
}

void KalmoMarkdownView::followScrollArea(QScrollArea* area) {
    if (m_area == area) return;
    if (m_area) {
        m_area->verticalScrollBar()->disconnect(this);
        m_area->viewport()->removeEventFilter(this);
    }
    m_area = area;
    if (!area) return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_filling) return;
        fillVisible();
        if (!m_filling) m_anchor = captureAnchor();
    });
    // After a new width the area sets the new range once everything in it is laid out, before it
    // places the view by the old value: the place on screen is kept from there.
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (!m_widthPending || m_filling || m_rebuilding) return;
        m_widthPending = false;
        m_filling = true;
        scrollToAnchor(m_widthAnchor);
        m_filling = false;
        m_anchor = captureAnchor();
    });
    area->viewport()->installEventFilter(this);
}

void KalmoMarkdownView::rebuild() {
    if (m_rebuilding) return;
    // A parse aside that is still running is for a text this build replaces.
    ++m_parseSerial;
    std::shared_ptr<MarkdownViewOutline> outline = std::exchange(m_parsedAside, nullptr);
    const bool wasParsing = std::exchange(m_parsingAside, false);
    const bool following = m_area && isVisible();
    if (!outline && m_area && !m_params.buildOnDemand && m_params.content.size() >= kParseAsideFrom &&
        !onlyMarksDiffer()) {
        parseAside(wasParsing ? m_asideAnchor : following ? captureAnchor() : Anchor{});
        return;
    }
    m_rebuilding = true;
    setFocusPolicy(readAsDocument() && m_params.selectable ? Qt::TabFocus : Qt::NoFocus);
    const bool dark = paletteIsDark(this);
    m_colors = MarkdownViewColors::forTheme(dark, palette().color(QPalette::WindowText));
    if (m_params.compact) m_colors.type = MarkdownViewType::compact();
    m_colors.textScale = TextScale::of(this);
    const Look look{dark,
                    m_colors.text.rgba(),
                    m_colors.textScale,
                    m_params.selectable,
                    bool(m_params.onToggleTodo),
                    m_params.compact};
    // After a parse aside the old layout is gone already: the place is the one taken before it.
    const Anchor anchor = !following ? Anchor{} : outline || wasParsing ? m_asideAnchor : captureAnchor();
    m_anchor = {}; // places in the old layout mean nothing once it is gone

    if (!outline) outline = std::make_shared<MarkdownViewOutline>(m_params.content);
    if (look == m_look && marksOnlyChanged(*outline)) {
        // Only boxes ticked or unticked (the host's text after a tick): the pieces showing them
        // change those boxes where they are and so are kept whole, with the keyboard on the box,
        // and a reader hears just the boxes' new states.
        const QList<MarkdownTaskItem>& items = outline->taskItems();
        for (int i = 0; i < int(items.size()); ++i)
            if (items.at(i).checked != m_taskItems.at(i).checked)
                for (MarkdownTextSegment* text : findChildren<MarkdownTextSegment*>())
                    if (text->setBoxChecked(i, items.at(i).checked)) break;
        for (int i = 0; i < int(m_chunks.size()); ++i)
            if (m_chunks[size_t(i)].widget) m_chunks[size_t(i)].key = outline->chunkKey(i);
    }
    m_taskItems = outline->taskItems();
    m_linkTargets = outline->linkTargets();

    // The chunk holding the keyboard (a box just ticked with Enter) goes only once the same place
    // in what replaces it has the keyboard: hidden first, it would throw the focus to another
    // control of the window.
    FocusPlace place = focusPlace();
    QList<QWidget*> retiring;
    const auto retire = [&](QWidget* widget) {
        if (widget == place.chunk) {
            retiring << widget;
            return;
        }
        widget->hide();
        widget->deleteLater();
    };

    // Chunks that build the same documents keep their widgets, and so their layout and their
    // pictures' loads; the pictures of the others are kept for chunks built next.
    QMultiHash<size_t, Chunk> kept;
    for (const Chunk& chunk : m_chunks) {
        if (!chunk.widget) continue;
        if (look == m_look) {
            kept.insert(chunk.key, chunk);
        } else {
            for (KalmoMarkdownImage* image : chunk.widget->findChildren<KalmoMarkdownImage*>()) {
                image->hide();
                image->setParent(this);
                m_spareImages << image;
            }
            retire(chunk.widget);
        }
    }
    m_look = look;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (auto* bar = qobject_cast<MarkdownFrontmatterPropertyBar*>(item->widget())) {
            bar->hide();
            bar->deleteLater();
        }
        delete item;
    }

    const ParsedMarkdownFrontmatter& header = outline->header();
    if (header.hasProperties()) {
        m_layout->addWidget(new MarkdownFrontmatterPropertyBar(header.properties, this));
        if (!js::trim(header.content).isEmpty()) m_layout->addSpacing(10);
    }
    m_firstChunkItem = m_layout->count();
    const int width = testAttribute(Qt::WA_Resized) && this->width() > 40 ? this->width() : 700;
    m_estimateWidth = width;
    const double ratio = m_builtEstimate > 0 ? std::clamp(m_builtActual / m_builtEstimate, 0.5, 2.0) : 1.0;
    m_chunks.assign(size_t(outline->chunkCount()), Chunk{});
    m_unbuilt = 0;
    for (int i = 0; i < outline->chunkCount(); ++i) {
        Chunk& chunk = m_chunks[size_t(i)];
        chunk.estimate = outline->estimatedHeight(i, width, m_colors.textScale);
        chunk.key = kept.isEmpty() ? 0 : outline->chunkKey(i); // else made when the chunk is built
        if (auto it = kept.find(chunk.key); it != kept.end()) {
            chunk.widget = it.value().widget;
            chunk.stale = it.value().stale;
            kept.erase(it);
            if (chunk.stale) {
                m_layout->addItem(new QSpacerItem(0, int(chunk.estimate * ratio), QSizePolicy::Minimum,
                                                  QSizePolicy::Fixed));
                ++m_unbuilt;
            } else {
                m_layout->addWidget(chunk.widget);
            }
            for (KalmoMarkdownImage* image : chunk.widget->findChildren<KalmoMarkdownImage*>())
                image->setParams({image->property("kvTarget").toString(), image->property("kvAlt").toString(),
                                  m_params.vaultPath, m_params.assetLoader, std::nullopt, std::nullopt,
                                  m_params.strings.close(), m_params.remotePictures, m_params.container});
        } else {
            m_layout->addItem(
                new QSpacerItem(0, int(chunk.estimate * ratio), QSizePolicy::Minimum, QSizePolicy::Fixed));
            ++m_unbuilt;
        }
    }
    for (const Chunk& chunk : std::as_const(kept)) {
        QWidget* widget = chunk.widget;
        for (KalmoMarkdownImage* image : widget->findChildren<KalmoMarkdownImage*>()) {
            image->hide();
            image->setParent(this);
            m_spareImages << image;
        }
        retire(widget);
    }
    m_outline = std::move(outline);

    if (m_params.buildOnDemand) {
        // The host asks for what it shows (buildShown).
    } else if (!m_area) {
        for (int i = 0; i < int(m_chunks.size()); ++i)
            if (!m_chunks[size_t(i)].built()) buildChunk(i);
    } else if (following) {
        m_filling = true;
        settle(anchor);
        m_filling = false;
        fillVisible();
    } else {
        // Not on screen yet: the top of the body, about two screens of it, so that showing it
        // paints text at once (a short note is built whole).
        const int viewport = m_area->viewport()->height() > 40 ? m_area->viewport()->height() : 900;
        double top = 0;
        for (int i = 0; i < int(m_chunks.size()) && top < 2 * viewport; ++i) {
            top += m_chunks[size_t(i)].estimate * ratio;
            buildChunk(i);
        }
        if (m_unbuilt > 0) m_idle->start();
    }
    if (!retiring.isEmpty()) {
        restoreFocus(place);
        for (QWidget* widget : std::as_const(retiring)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    if (m_unbuilt == 0) releaseSpareImages();
    m_builtContent = m_params.content;
    m_rebuilding = false;
    updateGeometry();
}

bool KalmoMarkdownView::onlyMarksDiffer() const {
    if (!m_outline || m_params.content.size() != m_builtContent.size() || m_taskItems.isEmpty()) return false;
    QString marked = m_builtContent;
    for (const MarkdownTaskItem& item : m_taskItems) {
        const qsizetype at = item.offset + 1;
        if (at >= marked.size()) return false;
        const QChar now = m_params.content.at(at);
        if (now != u' ' && now != u'x' && now != u'X') return false;
        marked[at] = now;
    }
    return marked == m_params.content;
}

void KalmoMarkdownView::clearBuilt() {
    m_idle->stop();
    const QWidget* focused = QApplication::focusWidget();
    const bool keyboardInside = focused && isAncestorOf(focused);
    QList<QWidget*> gone;
    for (const Chunk& chunk : m_chunks)
        if (chunk.widget) gone << chunk.widget;
    m_chunks.clear();
    m_unbuilt = 0;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !gone.contains(widget)) gone << widget;
        delete item;
    }
    m_outline.reset();
    m_taskItems.clear();
    m_linkTargets.clear();
    m_builtContent.clear();
    m_anchor = {};
    // The keyboard in a piece stays with the view (with no pieces left it rests there): a piece
    // hidden with it would throw it to another control of the window.
    if (keyboardInside) setFocus(Qt::OtherFocusReason);
    for (QWidget* widget : std::as_const(gone)) {
        widget->hide();
        widget->deleteLater();
    }
    updateGeometry();
}

void KalmoMarkdownView::parseAside(const Anchor& anchor) {
    clearBuilt();
    m_parsingAside = true;
    m_asideAnchor = anchor;
    const quint64 serial = m_parseSerial;
    fireAndForget([](QPointer<KalmoMarkdownView> self, quint64 serial, QString content) -> QCoro::Task<> {
        auto parsing = runOnWorker([content] { return std::make_shared<MarkdownViewOutline>(content); });
        std::shared_ptr<MarkdownViewOutline> outline = co_await parsing;
        // Another text or look came meanwhile: its own build has replaced this one.
        if (!self || self->m_parseSerial != serial) co_return;
        self->m_parsedAside = std::move(outline);
        self->rebuild();
    }(QPointer<KalmoMarkdownView>(this), serial, m_params.content));
}

bool KalmoMarkdownView::marksOnlyChanged(const MarkdownViewOutline& next) const {
    if (!m_outline || next.chunkCount() != int(m_chunks.size()) ||
        next.taskItems().size() != m_taskItems.size() || m_params.content.size() != m_builtContent.size())
        return false;
    QString marked = m_builtContent;
    for (int i = 0; i < int(m_taskItems.size()); ++i) {
        const MarkdownTaskItem& was = m_taskItems.at(i);
        const MarkdownTaskItem& now = next.taskItems().at(i);
        if (was.offset != now.offset || now.offset + 1 >= marked.size()) return false;
        if (was.checked != now.checked) marked[now.offset + 1] = now.checked ? u'x' : u' ';
    }
    return marked == m_params.content;
}

KalmoMarkdownView::FocusPlace KalmoMarkdownView::focusPlace() const {
    FocusPlace place;
    auto* focus = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
    if (!focus) return place;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        QWidget* chunk = m_chunks[i].widget;
        if (!chunk || !chunk->isAncestorOf(focus)) continue;
        place.chunk = chunk;
        place.index = int(i);
        place.segment = int(chunk->findChildren<MarkdownTextSegment*>().indexOf(focus));
        const QTextCursor cursor = focus->textCursor();
        place.position = cursor.selectionStart();
        if (cursor.hasSelection()) {
            QTextCursor inside(cursor);
            inside.setPosition(cursor.selectionStart() + 1);
            place.anchor = inside.charFormat().anchorHref();
            bool ok = false;
            const int box = place.anchor.startsWith(kMarkdownTaskAnchorPrefix)
                                ? place.anchor.mid(kMarkdownTaskAnchorPrefix.size()).toInt(&ok)
                                : -1;
            // As the segment drew it (the view's task items may be the new text's already).
            for (const MarkdownViewCheckBox& drawn : focus->checkBoxes())
                if (ok && drawn.index == box) place.boxChecked = drawn.checked;
        }
        break;
    }
    return place;
}

void KalmoMarkdownView::restoreFocus(const FocusPlace& place) {
    if (place.index < 0 || place.index >= int(m_chunks.size())) return;
    if (!m_chunks[size_t(place.index)].built()) buildChunk(place.index);
    QWidget* chunk = m_chunks[size_t(place.index)].widget;
    if (!chunk) return;
    const QList<MarkdownTextSegment*> segments = chunk->findChildren<MarkdownTextSegment*>();
    if (segments.isEmpty()) return;
    MarkdownTextSegment* segment = segments.at(std::clamp(place.segment, 0, int(segments.size()) - 1));
    segment->heightForWidth(std::max(width(), 1)); // the rendered document in place
    QTextDocument* document = segment->document();
    if (document == segment->renderedDocument()) {
        // The same link (a box's anchor) selected again, so Tab and Enter go on from it.
        QTextCursor cursor(document);
        bool found = false;
        if (!place.anchor.isEmpty())
            for (QTextBlock block = document->begin(); block.isValid() && !found; block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().anchorHref() == place.anchor) {
                        cursor.setPosition(it.fragment().position());
                        cursor.setPosition(it.fragment().position() + it.fragment().length(),
                                           QTextCursor::KeepAnchor);
                        found = true;
                        break;
                    }
        if (!found) cursor.setPosition(std::clamp(place.position, 0, document->characterCount() - 1));
        segment->setTextCursor(cursor);
    }
    segment->setFocus(Qt::OtherFocusReason);
    // Back on a box that was just ticked or unticked: its new state is what a reader hears.
    if (place.anchor.startsWith(kMarkdownTaskAnchorPrefix) && QAccessible::isActive()) {
        bool ok = false;
        const int index = place.anchor.mid(kMarkdownTaskAnchorPrefix.size()).toInt(&ok);
        if (ok && index >= 0 && index < m_taskItems.size() && m_taskItems.at(index).checked != place.boxChecked)
            segment->announceBoxChecked(index);
    }
}

QList<MarkdownTextSegment*> KalmoMarkdownView::focusablePieces(bool build) {
    QList<MarkdownTextSegment*> pieces;
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        if (!m_chunks[size_t(i)].built()) {
            if (!build) continue;
            buildChunk(i);
        }
        QWidget* chunk = m_chunks[size_t(i)].widget;
        if (!chunk) continue;
        for (MarkdownTextSegment* text : chunk->findChildren<MarkdownTextSegment*>())
            if (text->focusPolicy() != Qt::NoFocus) pieces << text;
    }
    return pieces;
}

bool KalmoMarkdownView::readAsDocument() const {
    return property("kvAccessibleRole").toInt() == int(QAccessible::Document);
}

QWidget* KalmoMarkdownView::focusEntry() {
    // The name may have changed since the pieces were built (the note was renamed).
    const QString name = accessibleName();
    if (!name.isEmpty())
        for (MarkdownTextSegment* text : findChildren<MarkdownTextSegment*>())
            if (text->accessibleName() != name) text->setAccessibleName(name);
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        if (!m_chunks[size_t(i)].built()) buildChunk(i);
        QWidget* chunk = m_chunks[size_t(i)].widget;
        if (!chunk) continue;
        for (MarkdownTextSegment* text : chunk->findChildren<MarkdownTextSegment*>()) {
            if (text->focusPolicy() == Qt::NoFocus) continue;
            text->heightForWidth(std::max(width(), 1)); // the rendered document in place
            QTextCursor start(text->document());
            text->setTextCursor(start);
            return text;
        }
    }
    return nullptr;
}

QWidget* KalmoMarkdownView::lastFocusEntry() {
    focusEntry(); // names the pieces and puts the first one's caret at its start
    const QList<MarkdownTextSegment*> pieces = focusablePieces(true);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if ((*it)->hasAnchors()) {
            (*it)->selectAnchor(false);
            return *it;
        }
    return focusEntry();
}

bool KalmoMarkdownView::stepAcrossPieces(MarkdownTextSegment* from, bool next) {
    const QList<MarkdownTextSegment*> pieces = focusablePieces(true);
    const qsizetype at = pieces.indexOf(from);
    if (at < 0) return false;
    const auto moveTo = [from](MarkdownTextSegment* to, bool first, Qt::FocusReason reason) {
        // The piece left keeps no selected link, and what is selected is heard once the piece
        // taking the keyboard has been (see its focusInEvent).
        from->clearAnchor();
        to->selectAnchor(first);
        to->setFocus(reason);
    };
    if (next) {
        for (qsizetype i = at + 1; i < pieces.size(); ++i)
            if (pieces[i]->hasAnchors()) {
                moveTo(pieces[i], true, Qt::TabFocusReason);
                return true;
            }
        return false;
    }
    for (qsizetype i = at - 1; i >= 0; --i)
        if (pieces[i]->hasAnchors()) {
            moveTo(pieces[i], false, Qt::BacktabFocusReason);
            return true;
        }
    // Before the first link or box: the text itself, heard as the document.
    MarkdownTextSegment* text = pieces.first();
    if (from == text && !from->textCursor().hasSelection()) return false;
    text->clearAnchor();
    if (from != text) {
        from->clearAnchor();
        text->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    from->announceSelectedAnchor(); // marks the boxes as not where the keyboard is
    if (QAccessible::isActive()) {
        QAccessibleEvent event(text, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
    return true;
}

void KalmoMarkdownView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Reached along the focus chain without being asked for its entry: the keyboard goes on to it.
    QWidget* entry = event->reason() == Qt::BacktabFocusReason ? lastFocusEntry() : focusEntry();
    if (entry && entry != this) entry->setFocus(event->reason());
}

KalmoMarkdownImage* KalmoMarkdownView::takeImage(const QString& target, KalmoMarkdownImage::Params params) {
    for (qsizetype k = 0; k < m_spareImages.size(); ++k)
        if (m_spareImages[k]->property("kvTarget").toString() == target) {
            KalmoMarkdownImage* image = m_spareImages.takeAt(k);
            image->setParams(std::move(params));
            return image;
        }
    return nullptr;
}

void KalmoMarkdownView::releaseSpareImages() {
    for (KalmoMarkdownImage* image : std::as_const(m_spareImages)) {
        image->hide();
        image->deleteLater();
    }
    m_spareImages.clear();
}

void KalmoMarkdownView::buildChunk(int index) {
    Chunk& chunk = m_chunks[size_t(index)];
    if (chunk.built()) return;
    QWidget* box = chunk.widget;
    if (box) {
        // Stale: only laid out again.
        chunk.stale = false;
        box->show();
    } else {
        box = makeChunkWidget(index);
    }
    const int item = m_firstChunkItem + index;
    delete m_layout->takeAt(item);
    m_layout->insertWidget(item, box);
    chunk.widget = box;
    --m_unbuilt;
    if (isVisible() && width() > 1) {
        // Laid out now, at the width it is shown at (a hidden view's width may be stale: its
        // chunks are laid out when it is shown). The guess and the result tune the next guesses.
        box->resize(width(), box->height());
        const int height = box->heightForWidth(width());
        if (width() != m_estimateWidth)
            chunk.estimate = m_outline->estimatedHeight(index, width(), m_colors.textScale);
        m_builtEstimate += chunk.estimate;
        m_builtActual += height;
    }
    if (isVisible()) box->show();
}

QWidget* KalmoMarkdownView::makeChunkWidget(int index) {
    Chunk& chunk = m_chunks[size_t(index)];
    chunk.key = m_outline->chunkKey(index);
    MarkdownViewRender render = m_outline->buildChunk(index, m_colors);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kalmo_markdown_chunk"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString textStyle =
        QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; }")
            .arg(m_colors.muted.name(QColor::HexArgb));
    for (size_t i = 0; i < render.segments.size(); ++i) {
        MarkdownViewSegment& segment = render.segments[i];
        if (segment.isImage()) {
            KalmoMarkdownImage::Params p{segment.imageTarget,     segment.imageAlt, m_params.vaultPath,
                                         m_params.assetLoader,    std::nullopt,     std::nullopt,
                                         m_params.strings.close(), m_params.remotePictures,
                                         m_params.container};
            KalmoMarkdownImage* image = takeImage(segment.imageTarget, p);
            if (image) {
                image->setParent(box);
            } else {
                image = new KalmoMarkdownImage(std::move(p), box);
                image->setProperty("kvTarget", segment.imageTarget);
            }
            image->setProperty("kvAlt", segment.imageAlt);
            image->show();
            column->addWidget(image);
            continue;
        }
        // Every run has its own colour; the widget's text colour is left to the list bullets.
        // Pieces of one long table meet without the padding text fields have between them.
        const bool above = segment.document->property(kMarkdownTablePieceAboveProperty).toBool();
        const bool below = segment.document->property(kMarkdownTablePieceBelowProperty).toBool();
        const QString style =
            above || below ? QString(textStyle).replace(
                                 QStringLiteral("border: none;"),
                                 QStringLiteral("border: none;%1%2")
                                     .arg(above ? QStringLiteral(" padding-top: 0;") : QString(),
                                          below ? QStringLiteral(" padding-bottom: 0;") : QString()))
                           : textStyle;
        auto* text = new MarkdownTextSegment(std::move(segment.document), std::move(render.checkBoxes[i]),
                                             m_params.selectable, style, box);
        connect(text, &MarkdownTextSegment::linkClicked, this, &KalmoMarkdownView::onLink);
        connect(text, &MarkdownTextSegment::checkBoxClicked, this, [this](int index, bool checked) {
            if (m_params.onToggleTodo) m_params.onToggleTodo(index, !checked);
        });
        text->setCheckBoxesActive(bool(m_params.onToggleTodo));
        // A view with a name (a note's title) names its pieces so; the selectable pieces of one
        // without (an answer) are named by their own text, or a reader reaching one would hear an
        // unnamed label (the browser is given the document only once it is laid out at a width).
        if (!accessibleName().isEmpty())
            text->setAccessibleName(accessibleName());
        else if (m_params.selectable)
            text->setAccessibleName(spokenName(*text->renderedDocument()));
        if (readAsDocument() && m_params.selectable) {
            // The view is the one Tab stop; a click still puts the caret into any piece.
            text->setFocusPolicy(Qt::ClickFocus);
            setAccessibleRole(text, QAccessible::Document);
        }
        text->setStrings(m_params.strings);
        column->addWidget(text);
    }
    return box;
}

int KalmoMarkdownView::viewTop() const {
    return m_area ? mapFrom(m_area->viewport(), QPoint(0, 0)).y() : 0;
}

KalmoMarkdownView::Anchor KalmoMarkdownView::captureAnchor() const {
    Anchor anchor;
    if (!m_area) return anchor;
    const QScrollBar* bar = m_area->verticalScrollBar();
    anchor.atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    const int top = viewTop();
    for (int k = 0; k < m_layout->count(); ++k) {
        const QRect g = m_layout->itemAt(k)->geometry();
        if (g.isValid() && g.bottom() >= top) {
            anchor.item = k;
            anchor.offset = g.top() - top;
            break;
        }
    }
    return anchor;
}

int KalmoMarkdownView::currentWidth() const {
    return testAttribute(Qt::WA_Resized) && width() > 40 ? width() : 700;
}

void KalmoMarkdownView::updateEstimates(int width) {
    if (m_unbuilt == 0) return;
    const bool widthChanged = width != m_estimateWidth;
    m_estimateWidth = width;
    const double ratio = m_builtEstimate > 0 ? std::clamp(m_builtActual / m_builtEstimate, 0.5, 2.0) : 1.0;
    bool changed = false;
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        Chunk& chunk = m_chunks[size_t(i)];
        if (chunk.built()) continue;
        if (widthChanged) chunk.estimate = m_outline->estimatedHeight(i, width, m_colors.textScale);
        auto* spacer = m_layout->itemAt(m_firstChunkItem + i)->spacerItem();
        const int height = int(chunk.estimate * ratio);
        if (spacer && spacer->sizeHint().height() != height) {
            spacer->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
            changed = true;
        }
    }
    if (changed) m_layout->invalidate();
}

void KalmoMarkdownView::settle(const Anchor& anchor) {
    if (!m_area) return;
    updateEstimates(currentWidth());
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget* w = this; w && w != m_area->viewport(); w = w->parentWidget())
            if (QLayout* layout = w->layout()) layout->activate();
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_area, &request);
        // The area shows or hides its scroll bar in a queued call; made now, the width it leaves is
        // known before anything is laid out at the other one.
        const int viewportWidth = m_area->viewport()->width();
        QCoreApplication::sendPostedEvents(m_area, QEvent::MetaCall);
        if (m_area->viewport()->width() == viewportWidth) break;
    }
    scrollToAnchor(anchor);
}

void KalmoMarkdownView::scrollToAnchor(const Anchor& anchor) {
    QScrollBar* bar = m_area->verticalScrollBar();
    if (anchor.atEnd) {
        bar->setValue(bar->maximum());
    } else if (anchor.item >= 0 && anchor.item < m_layout->count()) {
        const int delta = m_layout->itemAt(anchor.item)->geometry().top() - anchor.offset - viewTop();
        if (delta != 0) bar->setValue(bar->value() + delta);
    }
}

int KalmoMarkdownView::buildShown(int top, int bottom) {
    m_shownTop = top;
    m_shownBottom = bottom;
    if (!m_params.buildOnDemand || !m_outline || m_unbuilt == 0) return 0;
    const int width = currentWidth();
    updateEstimates(width);
    // The items' tops at this width, from their heights (the view may not have been laid out at
    // its new height yet).
    const auto tops = [this, width] {
        std::vector<int> out(size_t(m_layout->count()) + 1, 0);
        for (int k = 0; k < m_layout->count(); ++k) {
            QLayoutItem* item = m_layout->itemAt(k);
            const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            out[size_t(k) + 1] = out[size_t(k)] + h;
        }
        return out;
    };
    const std::vector<int> before = tops();
    int anchor = m_layout->count() - 1;
    for (int k = 0; k < m_layout->count(); ++k)
        if (before[size_t(k) + 1] > top) {
            anchor = k;
            break;
        }
    const int margin = std::max(200, (bottom - top) / 2);
    bool built = false;
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        const int item = m_firstChunkItem + i;
        if (m_chunks[size_t(i)].built() || before[size_t(item) + 1] < top - margin) continue;
        if (before[size_t(item)] > bottom + margin) break;
        buildChunk(i);
        built = true;
    }
    if (!built || anchor < 0) return 0;
    updateGeometry();
    return tops()[size_t(anchor)] - before[size_t(anchor)];
}

void KalmoMarkdownView::beforeLayoutAt(int width) {
    if (m_params.buildOnDemand) {
        // At a new width, the built chunks far from what was last shown stand in at their estimated
        // height again and are laid out once they are shown.
        if (!m_outline || width == this->width() || width <= 40 || !testAttribute(Qt::WA_Resized)) return;
        const int reach = std::max(400, m_shownBottom - m_shownTop);
        const double ratio =
            m_builtEstimate > 0 ? std::clamp(m_builtActual / m_builtEstimate, 0.5, 2.0) : 1.0;
        for (int i = 0; i < int(m_chunks.size()); ++i) {
            Chunk& chunk = m_chunks[size_t(i)];
            if (!chunk.built()) continue;
            const int item = m_firstChunkItem + i;
            const QRect g = m_layout->itemAt(item)->geometry();
            if (g.bottom() >= m_shownTop - reach && g.top() <= m_shownBottom + reach) continue;
            chunk.estimate = m_outline->estimatedHeight(i, width, m_colors.textScale);
            delete m_layout->takeAt(item);
            m_layout->insertItem(item, new QSpacerItem(0, int(chunk.estimate * ratio), QSizePolicy::Minimum,
                                                       QSizePolicy::Fixed));
            chunk.widget->hide();
            chunk.stale = true;
            ++m_unbuilt;
        }
        updateEstimates(width);
        return;
    }
    // A hidden view (edit mode) shown again at another width takes this path too: it gets the new
    // width while it is being shown, and the places in its layout are still those on screen before.
    if (!m_area || !m_outline || m_filling || m_rebuilding || width == this->width() || width <= 40 ||
        !testAttribute(Qt::WA_Resized))
        return;
    // Until the area has taken the new width, places read from the layouts may mix both widths:
    // the first call of a change did what there is to do.
    if (m_widthPending) return;
    // The layouts still hold the old width's places: what is on screen now is what stays there.
    const Anchor anchor = captureAnchor();
    const int viewport = m_area->viewport()->height();
    const int top = viewTop() - viewport / 2;
    const int bottom = viewTop() + 2 * viewport; // a taller text at the new width still fills the area
    const QWidget* focus = QApplication::focusWidget();
    const double ratio = m_builtEstimate > 0 ? std::clamp(m_builtActual / m_builtEstimate, 0.5, 2.0) : 1.0;
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        Chunk& chunk = m_chunks[size_t(i)];
        if (!chunk.built()) continue;
        const int item = m_firstChunkItem + i;
        const QRect g = m_layout->itemAt(item)->geometry();
        // The chunk holding the focus stays (hiding it would move the focus and scroll to it).
        if ((g.bottom() >= top && g.top() <= bottom) || (focus && chunk.widget->isAncestorOf(focus)))
            continue;
        chunk.estimate = m_outline->estimatedHeight(i, width, m_colors.textScale);
        delete m_layout->takeAt(item);
        m_layout->insertItem(
            item, new QSpacerItem(0, int(chunk.estimate * ratio), QSizePolicy::Minimum, QSizePolicy::Fixed));
        chunk.widget->hide();
        chunk.stale = true;
        ++m_unbuilt;
    }
    updateEstimates(width);
    m_anchor = anchor;
    m_widthAnchor = anchor;
    m_widthPending = true;
    // When the area's range did not change, the place is kept once the new width is in.
    QMetaObject::invokeMethod(this, &KalmoMarkdownView::keepPlaceAtNewWidth, Qt::QueuedConnection);
}

void KalmoMarkdownView::keepPlaceAtNewWidth() {
    // Still hidden: showing the view comes back here.
    if (!m_widthPending || !m_area || !isVisible() || m_filling) return;
    m_widthPending = false;
    m_filling = true;
    settle(m_widthAnchor);
    m_filling = false;
    m_anchor = captureAnchor();
    fillVisible();
}

void KalmoMarkdownView::fillVisible() {
    if (!m_area || m_filling || !m_outline || !isVisible()) return;
    m_filling = true;
    const int viewport = m_area->viewport()->height();
    for (int round = 0; round < 8 && m_unbuilt > 0; ++round) {
        const Anchor anchor = captureAnchor();
        const int top = viewTop() - viewport / 2;
        const int bottom = viewTop() + viewport + viewport / 2;
        bool built = false;
        for (int i = 0; i < int(m_chunks.size()); ++i) {
            if (m_chunks[size_t(i)].built()) continue;
            const QRect g = m_layout->itemAt(m_firstChunkItem + i)->geometry();
            if (g.top() > bottom) break;
            if (g.bottom() < top) continue;
            buildChunk(i);
            built = true;
        }
        if (!built) break;
        settle(anchor);
    }
    endFilling();
}

int KalmoMarkdownView::nextChunkToBuild() const {
    // The unbuilt chunk nearest to the top of the area, looking below first.
    const int top = viewTop();
    int first = 0;
    for (int i = 0; i < int(m_chunks.size()); ++i) {
        const QRect g = m_layout->itemAt(m_firstChunkItem + i)->geometry();
        if (g.bottom() >= top) {
            first = i;
            break;
        }
    }
    const int n = int(m_chunks.size());
    for (int d = 0; d < n; ++d) {
        if (first + d < n && !m_chunks[size_t(first + d)].built()) return first + d;
        if (first - d - 1 >= 0 && !m_chunks[size_t(first - d - 1)].built()) return first - d - 1;
    }
    return -1;
}

void KalmoMarkdownView::buildInIdleSlice() {
    if (m_unbuilt == 0 || !m_outline) return;
    if (!m_area) {
        for (int i = 0; i < int(m_chunks.size()); ++i)
            if (!m_chunks[size_t(i)].built()) buildChunk(i);
        releaseSpareImages();
        return;
    }
    if (!isVisible() || m_filling) return; // showing the view again resumes
    m_filling = true;
    const Anchor anchor = captureAnchor();
    QElapsedTimer clock;
    clock.start();
    // A few milliseconds at a time, so that input and painting go on in between.
    do {
        const int next = nextChunkToBuild();
        if (next < 0) break;
        buildChunk(next);
    } while (clock.nsecsElapsed() < 4'000'000);
    settle(anchor);
    endFilling();
}

void KalmoMarkdownView::endFilling() {
    m_anchor = captureAnchor();
    m_filling = false;
    // What is still unbuilt follows in idle slices; once all is built, no chunk can take over
    // the pictures of dropped ones.
    if (m_unbuilt > 0)
        m_idle->start();
    else
        releaseSpareImages();
}

bool KalmoMarkdownView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A picture that changed its height (or a new width) moved what follows it: keep what is on
    // screen where it was.
    if (event->type() == QEvent::LayoutRequest && m_area && isVisible() && !m_filling && !m_rebuilding) {
        m_filling = true;
        settle(m_anchor);
        m_anchor = captureAnchor();
        m_filling = false;
        if (m_unbuilt > 0) fillVisible();
    }
    return handled;
}

bool KalmoMarkdownView::eventFilter(QObject* watched, QEvent* event) {
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize) queueFill();
    return QWidget::eventFilter(watched, event);
}

void KalmoMarkdownView::queueFill() {
    if (m_fillQueued) return;
    m_fillQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fillQueued = false;
            fillVisible();
        },
        Qt::QueuedConnection);
}

void KalmoMarkdownView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_area) return;
    // Shown at another width than it was hidden at: the place is kept before anything is painted.
    keepPlaceAtNewWidth();
    queueFill();
}

void KalmoMarkdownView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_idle->stop();
}

void KalmoMarkdownView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_unbuilt > 0 && event->size().width() != event->oldSize().width() && m_area) queueFill();
}

void KalmoMarkdownView::onLink(const QString& anchor) {
    if (anchor.startsWith(kMarkdownTaskAnchorPrefix)) {
        // A check box reached with the keyboard.
        bool ok = false;
        const int index = anchor.mid(kMarkdownTaskAnchorPrefix.size()).toInt(&ok);
        if (ok && index >= 0 && index < m_taskItems.size() && m_params.onToggleTodo)
            m_params.onToggleTodo(index, !m_taskItems.at(index).checked);
        return;
    }
    if (!anchor.startsWith(kMarkdownLinkAnchorPrefix)) return;
    bool ok = false;
    const int index = anchor.mid(kMarkdownLinkAnchorPrefix.size()).toInt(&ok);
    if (!ok || index < 0 || index >= m_linkTargets.size()) return;
    const QString target = m_linkTargets.at(index);
    if (target.isEmpty()) return;
    QGuiApplication::clipboard()->setText(target);
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = linkCopiedMessage(target);
        bar.durationMs = 2000;
        messenger->showSnackBar(bar);
    }
}

} // namespace kv
