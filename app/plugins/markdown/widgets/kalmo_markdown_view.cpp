#include "kalmo_markdown_view.h"

#include "core/text_scale.h"
#include "platform/scaffold_messenger.h"
#include "utils/js_text.h"
#include "utils/note_header_kind.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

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
            icon->setPixmap(MaterialIcon::pixmap(iconName, accent, TextScale::px(14), devicePixelRatioF()));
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

QString joinedValue(const FrontmatterValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    return std::get<QStringList>(value).join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------------------------------------

MarkdownTextSegment::MarkdownTextSegment(std::unique_ptr<QTextDocument> document,
                                         std::vector<MarkdownViewCheckBox> checkBoxes, bool selectable,
                                         QWidget* parent)
    : QTextBrowser(parent), m_document(std::move(document)), m_checkBoxes(std::move(checkBoxes)) {
    setObjectName(QStringLiteral("kalmo_markdown_text"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; }"));
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                             Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                       : Qt::LinksAccessibleByMouse);
    if (!selectable) setFocusPolicy(Qt::NoFocus);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { emit linkClicked(url.toString()); });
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
        // Laid out once at the first width asked for, then shown.
        layOutMarkdownDocument(m_document.get(), w);
        auto* self = const_cast<MarkdownTextSegment*>(this);
        self->m_attached = true;
        self->setDocument(m_document.get());
    } else if (!qFuzzyCompare(m_document->textWidth(), qreal(w))) {
        m_document->setTextWidth(w);
    }
}

int MarkdownTextSegment::heightForWidth(int width) const {
    ensureDocument(width);
    return int(std::ceil(m_document->size().height())) + 2 * frameWidth();
}

QSize MarkdownTextSegment::sizeHint() const {
    const int w = width() > 1 ? width() : 480;
    return {w, heightForWidth(w)};
}

QSize MarkdownTextSegment::minimumSizeHint() const {
    return {0, 0};
}

void MarkdownTextSegment::resizeEvent(QResizeEvent* event) {
    ensureDocument(width());
    QTextBrowser::resizeEvent(event);
    const int h = heightForWidth(width());
    if (h != height()) updateGeometry();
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
    const int side = TextScale::px(kMarkdownCheckBoxSize);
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
    : QWidget(parent), m_params(std::move(params)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("kalmo_markdown_view"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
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

void KalmoMarkdownView::rebuild() {
    if (m_rebuilding) return;
    m_rebuilding = true;
    const bool dark = paletteIsDark(this);
    const MarkdownViewColors colors =
        MarkdownViewColors::forTheme(dark, palette().color(QPalette::WindowText));
    MarkdownViewRender render = renderMarkdownView(m_params.content, colors);
    m_taskItems = render.taskItems;
    m_linkTargets = render.linkTargets;

    // Pictures whose target stays keep their widget and so their load.
    QList<KalmoMarkdownImage*> oldImages = m_images;
    m_images.clear();
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            auto* image = qobject_cast<KalmoMarkdownImage*>(w);
            if (!image) {
                w->hide();
                w->deleteLater();
            }
        }
        delete item;
    }

    if (render.header.hasProperties()) {
        m_layout->addWidget(new MarkdownFrontmatterPropertyBar(render.header.properties, this));
        if (!js::trim(render.header.content).isEmpty()) m_layout->addSpacing(10);
    }
    for (size_t i = 0; i < render.segments.size(); ++i) {
        MarkdownViewSegment& segment = render.segments[i];
        if (segment.isImage()) {
            KalmoMarkdownImage::Params p{segment.imageTarget,     segment.imageAlt, m_params.vaultPath,
                                         m_params.assetLoader,    std::nullopt,     std::nullopt,
                                         m_params.strings.close()};
            KalmoMarkdownImage* image = nullptr;
            for (qsizetype k = 0; k < oldImages.size(); ++k)
                if (oldImages[k]->property("kvTarget").toString() == segment.imageTarget) {
                    image = oldImages.takeAt(k);
                    image->setParams(std::move(p));
                    break;
                }
            if (!image) {
                image = new KalmoMarkdownImage(std::move(p), this);
                image->setProperty("kvTarget", segment.imageTarget);
            }
            m_images << image;
            m_layout->addWidget(image);
            continue;
        }
        auto* text = new MarkdownTextSegment(std::move(segment.document), std::move(render.checkBoxes[i]),
                                             m_params.selectable, this);
        connect(text, &MarkdownTextSegment::linkClicked, this, &KalmoMarkdownView::onLink);
        connect(text, &MarkdownTextSegment::checkBoxClicked, this, [this](int index, bool checked) {
            if (m_params.onToggleTodo) m_params.onToggleTodo(index, !checked);
        });
        text->setCheckBoxesActive(bool(m_params.onToggleTodo));
        // Every run has its own colour; the widget's text colour is left to the list bullets.
        text->setStyleSheet(
            QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; }")
                .arg(colors.muted.name(QColor::HexArgb)));
        m_layout->addWidget(text);
    }
    for (KalmoMarkdownImage* image : oldImages) {
        image->hide();
        image->deleteLater();
    }
    m_rebuilding = false;
    updateGeometry();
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
