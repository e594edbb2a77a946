/*
 * Shows one picture of a note as a block that is in one of three states: a loading placeholder, a
 * framed picture with caption and buttons, or a small tile holding the text of what could not be
 * shown. `initLoader` picks the source from the link, and coroutines fetch and decode the bytes,
 * then hand over to a builder. Each builder clears the previous content, sets the state, places
 * its children and emits `heightChanged` so the host can resize the row. A generation number
 * shared by the loads lets a late result recognise that the block has moved on. Parameter changes
 * rebuild only as much as they have to.
 */
#include "pellum_inline_image_block.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "plugins/markdown/core/markdown_view_document.h"
#include "plugins/markdown/widgets/kalmo_markdown_image.h"
#include "services/markdown_media_service.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace kv {

namespace {

const QColor kImageAccent(0x63, 0x66, 0xF1);
const QColor kImageDestructive(0xEF, 0x44, 0x44);

QColor imageMutedColor(bool dark) {
    return dark ? QColor(0x9C, 0xA3, 0xAF) : QColor(0x6B, 0x72, 0x80);
}

// Low alpha lets the background show through: 31 of 255 is about 12% white on dark, 26 of 255
// about 10% black on light.
QColor faintBorder(bool dark) {
    return dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 26);
}

QColor imageFaintFill(bool dark) {
    return dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8);
}

/// The tile shown where no picture can be: a broken-image icon, the text cut with an ellipsis,
/// and a red delete button.
class FallbackTile : public QWidget {
public:
    FallbackTile(const QString& text, bool dark, bool zh, std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent), m_text(text), m_dark(dark) {
        setObjectName(QStringLiteral("pellum_image_fallback_tile"));
        setAccessibleName(text);
        setToolTip(text);
        m_delete = new QToolButton(this);
        m_delete->setObjectName(QStringLiteral("image_block_delete_btn"));
        // Without a focus policy a click leaves the keyboard where it is instead of pulling it out
        // of the field being edited.
        m_delete->setFocusPolicy(Qt::NoFocus);
        m_delete->setAutoRaise(true);
        m_delete->setCursor(Qt::PointingHandCursor);
        m_delete->setIcon(MaterialIcon::icon(QStringLiteral("delete"), kImageDestructive, 16));
        m_delete->setIconSize(QSize(16, 16));
        m_delete->setToolTip(pickText(zh, "删除图片", "Delete image"));
        m_delete->setAccessibleName(m_delete->toolTip());
        QObject::connect(m_delete, &QToolButton::clicked, this, [onDelete] {
            if (onDelete) onDelete();
        });
    }

    QFont textFont() const {
        QFont f = font();
        f.setPixelSize(TextScale::px(this, 12.5));
        return f;
    }
    // The tallest of icon, text line and 24 px button decides, with 10 px above and below. An 18
    // px icon and a 17 px line give 10 + 24 + 10 = 44, which is also the least it can return.
    int preferredHeight() const {
        return 10 + std::max({TextScale::px(this, 18), QFontMetrics(textFont()).height(), 24}) + 10;
    }
    /// The width the whole text needs, at most `available`.
    int preferredWidth(int available) const {
        // The sum mirrors the painted layout from left to right: margin 14, icon, gap 8, text, gap
        // 8, button 24, margin 14. With an 18 px icon and 100 px of text that is 186. Change it
        // together with `resizeEvent` and `paintEvent`, or short texts get an ellipsis they don't
        // need.
        const int text = QFontMetrics(textFont()).horizontalAdvance(m_text);
        return std::min(available, 14 + TextScale::px(this, 18) + 8 + text + 8 + 24 + 14);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Keeps the button 14 px from the right edge and centred vertically: in a tile of 186 by
        // 44 it sits at x 148, y 10.
        m_delete->setGeometry(width() - 14 - 24, (height() - 24) / 2, 24, 24);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(faintBorder(m_dark), 1));
        p.setBrush(imageFaintFill(m_dark));
        // The half-pixel inset puts the middle of the 1 px pen on pixel centres, so the
        // antialiased border stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const int icon = TextScale::px(this, 18);
        const QColor muted = imageMutedColor(m_dark);
        p.drawPixmap(14, (height() - icon) / 2,
                     MaterialIcon::pixmap(QStringLiteral("broken_image"), muted, icon, devicePixelRatioF()));
        const QFont f = textFont();
        p.setFont(f);
        p.setPen(muted);
        // What remains between icon and button. In the 186 px tile with an 18 px icon it starts at
        // 40 and is 186 - 40 - 46 = 100 wide, just the text's own width. The clamp to 0 covers a
        // tile narrower than its fixed parts.
        const QRect textRect(14 + icon + 8, 0, std::max(0, width() - (14 + icon + 8) - 8 - 24 - 14),
                             height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(m_text, Qt::ElideRight, textRect.width()));
    }

private:
    QString m_text;
    bool m_dark;
    QToolButton* m_delete;
};

/// The dark translucent pill over the picture: edit caption | delete image.
class ImagePill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.58 * 255)));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The divider lies in the middle of the pill, which falls in the gap between the two
        // buttons because they have equal widths. With margins of 4, buttons of 26 and spacing of
        // 5 the pill is 65 wide, the gap runs from 30 to 35 and the line from 32 to 33.
        p.fillRect(QRectF(width() / 2.0 - 0.5, 7, 1, height() - 14), QColor(255, 255, 255, 70));
    }
};

} // namespace

PellumInlineImageBlock::PellumInlineImageBlock(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("pellum_image_block_") + m_params.blockId);
    // The timer must exist before `initLoader` runs, since building any content goes through
    // `clearContent`, which stops it.
    m_spin = new QTimer(this);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms makes a full turn in 30 ticks, about 1.2 seconds.
        m_angle = (m_angle + 12) % 360;
        update();
    });
    // Content is built inside the constructor, so a `heightChanged` emitted here reaches no
    // listener. The creator has to ask for the height itself once the block exists.
    initLoader();
}

// Loads still running need no cancelling here: they hold a `QPointer`, which turns null with the
// block, and they stop at their next check.
PellumInlineImageBlock::~PellumInlineImageBlock() = default;

// Applies new parameters with the least work: a changed link or vault path loads again, a changed
// theme or language rebuilds the content from the text or image already held, and anything else
// adjusts the picture in place. While loading, the running load carries on and its result is built
// with the new parameters.
void PellumInlineImageBlock::setParams(Params params) {
    const bool restart = params.imageUrl != m_params.imageUrl || params.vaultPath != m_params.vaultPath;
    const bool restyle = params.isDark != m_params.isDark || params.isZh != m_params.isZh;
    const bool captionChanged = params.imageAlt != m_params.imageAlt;
    // These comparisons have to come before the move below, which overwrites the old values.
    // `isNarrow` still answers for the old width here.
    const bool narrowChanged = (params.windowWidth.value_or(800) < kNarrowWidth) != isNarrow();
    m_params = std::move(params);
    if (restart) {
        initLoader();
        return;
    }
    if (restyle && m_state == State::fallback) {
        buildFallbackTile(m_fallbackText);
        return;
    }
    if (m_state == State::picture) {
        if (restyle)
            buildFramedImage(m_frame->image());
        else {
            if (captionChanged) syncCaption();
            // The frame gets its width limit before `layoutContent` asks it for a height, and
            // listeners are told only after the children are in place.
            m_frame->setNarrowingWidth(m_params.windowWidth.value_or(800));
            if (narrowChanged) syncPill();
            layoutContent();
            emit heightChanged();
        }
    }
}

bool PellumInlineImageBlock::shouldShowCaption(const QString& caption) {
    return shouldShowMarkdownImageCaption(caption);
}

// ---------------------------------------------------------------------------------------------
// Loading

void PellumInlineImageBlock::initLoader() {
    // Raised on every start, even when no load follows, so results of earlier loads are dropped
    // instead of replacing the new content.
    const quint64 generation = ++m_generation;
    const QString& target = m_params.imageUrl;
    m_assetId = MarkdownMediaService::extractAssetIdFromUri(target);
    // A picture handed in by the host is shown at once, without a placeholder in between. It is
    // copied out before the reset and used only once, so a later restart doesn't find it again.
    // `pictureShown` isn't emitted on this path, as the host already has the image.
    if (m_params.shownBefore && !m_params.shownBefore->isNull()) {
        const QImage image = *m_params.shownBefore;
        m_params.shownBefore.reset();
        buildFramedImage(image);
        return;
    }
    if (m_assetId) {
        if (!m_params.assetLoader) {
            buildFallbackTile(*m_assetId);
            return;
        }
        showLoading(true);
        fireAndForget(loadAsset(this, *m_assetId, generation));
        return;
    }
    if (target.startsWith(u"data:image/") && target.contains(u',')) {
        // Strict decoding makes malformed Base64 fail rather than yield damaged bytes. `indexOf`
        // finds the first comma, which ends the header of a data link: in
        // `data:image/png;base64,AAAA` only `AAAA` is decoded.
        const auto decoded = QByteArray::fromBase64Encoding(target.mid(target.indexOf(u',') + 1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            showLoading(false);
            fireAndForget(decodeAndShow(this, decoded.decoded, target, generation));
            return;
        }
        // Not Base64: the rules below apply, and the tile shows the whole link.
    }
    if (target.startsWith(u"http://") || target.startsWith(u"https://")) {
        showLoading(false);
        fireAndForget(loadNetwork(this, target, generation));
        return;
    }
    // Any other kind of link, such as a relative path, isn't loaded; its text goes on the tile,
    // which still offers deletion.
    buildFallbackTile(target);
}

QCoro::Task<> PellumInlineImageBlock::loadAsset(QPointer<PellumInlineImageBlock> self, QString assetId,
                                                quint64 generation) {
    std::optional<QByteArray> bytes;
    try {
        // The task starts running within the call from `initLoader`, so `self` is alive here.
        // After an await that no longer holds.
        auto task = self->m_params.assetLoader(assetId);
        bytes = co_await std::move(task);
    } catch (const std::exception&) {
        bytes.reset(); // a failed read shows the tile, like a missing asset
    }
    // The block may have been destroyed or given another link during the wait. This check must
    // come before anything touches `self`, and again after each further await.
    if (!self || self->m_generation != generation) co_return;
    if (!bytes || bytes->isEmpty()) {
        self->buildFallbackTile(assetId);
        co_return;
    }
    co_await decodeAndShow(self, *bytes, assetId, generation);
}

QCoro::Task<> PellumInlineImageBlock::loadNetwork(QPointer<PellumInlineImageBlock> self, QString url,
                                                  quint64 generation) {
    auto fetch = fetchMarkdownWebImage(self->m_params.container, url);
    const QByteArray body = co_await std::move(fetch);
    if (!self || self->m_generation != generation) co_return;
    // An empty body is how a failed download shows up here, and it leads to the tile with the
    // address.
    if (body.isEmpty()) {
        self->buildFallbackTile(url);
        co_return;
    }
    co_await decodeAndShow(self, body, url, generation);
}

// The common last step of the three kinds of load. `failText` is what the tile shows if decoding
// fails: the asset id, the web address or the whole data link.
QCoro::Task<> PellumInlineImageBlock::decodeAndShow(QPointer<PellumInlineImageBlock> self, QByteArray bytes,
                                                    QString failText, quint64 generation) {
    auto task = decodeMarkdownImage(std::move(bytes));
    const QImage image = co_await std::move(task);
    if (!self || self->m_generation != generation) co_return;
    // Bytes that hold no picture get the tile too, so the block can still be deleted.
    if (image.isNull()) {
        self->buildFallbackTile(failText);
        co_return;
    }
    self->buildFramedImage(image);
    // Emitted only for freshly decoded pictures, after the frame is built, so the host can keep
    // the image for a row built again later.
    emit self->pictureShown(image);
}

// ---------------------------------------------------------------------------------------------
// Content

void PellumInlineImageBlock::clearContent() {
    // Pill and buttons are children of the frame and go with it, so only their pointers are reset
    // below. `deleteLater` is used because a click handler of one of these widgets may still be on
    // the stack.
    for (QWidget* w : std::initializer_list<QWidget*>{m_frame, m_caption, m_tile}) {
        if (!w) continue;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    m_frame = nullptr;
    m_pill = nullptr;
    m_editButton = m_deleteButton = nullptr;
    m_caption = nullptr;
    m_tile = nullptr;
    m_spinner = false;
    m_spin->stop();
}

void PellumInlineImageBlock::showLoading(bool spinner) {
    clearContent();
    m_state = State::loading;
    // Set after `clearContent`, which switches the spinner off. Only asset loads ask for the
    // spinner; web and data links show the plain placeholder.
    m_spinner = spinner;
    if (spinner) m_spin->start();
    setAccessibleName(pickText(m_params.isZh, "图片加载中", "Loading image"));
    update();
    emit heightChanged();
}

void PellumInlineImageBlock::buildFallbackTile(const QString& text) {
    clearContent();
    m_state = State::fallback;
    // Kept so that a change of theme or language can build the same tile again without another
    // load.
    m_fallbackText = text;
    auto* tile = new FallbackTile(text, m_params.isDark, m_params.isZh, m_params.onDelete, this);
    m_tile = tile;
    tile->show();
    setAccessibleName(text);
    layoutContent();
    update();
    emit heightChanged();
}

void PellumInlineImageBlock::buildFramedImage(const QImage& image) {
    clearContent();
    m_state = State::picture;
    m_frame = new MarkdownImageFrame(image, this);
    // The editor's picture takes no zoom pointer and never takes the keyboard focus by a click.
    m_frame->setCursor(Qt::PointingHandCursor);
    m_frame->setFocusPolicy(Qt::TabFocus);
    m_frame->setNarrowingWidth(m_params.windowWidth.value_or(800));
    connect(m_frame, &MarkdownImageFrame::clicked, this, [this] {
        if (m_frame) openLightbox(m_frame->image());
    });
    m_frame->show();

    m_pill = new ImagePill(m_frame);
    m_pill->setObjectName(QStringLiteral("image_block_pill"));
    auto* row = new QHBoxLayout(m_pill);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(5);
    auto makeButton = [&](const QString& key, const QString& icon, QColor color, const QString& tip,
                          std::function<void()> fn) {
        auto* b = new QToolButton(m_pill);
        b->setObjectName(key);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(MaterialIcon::icon(icon, color, 16));
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(26, 26);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        // `fn` is copied into the connection because the references `makeButton` captures end with
        // this method. The callbacks passed in look up `m_params` at the time of the click, so
        // ones replaced by `setParams` work without a rebuild.
        connect(b, &QToolButton::clicked, this, [fn] {
            if (fn) fn();
        });
        row->addWidget(b);
        return b;
    };
    m_editButton = makeButton(QStringLiteral("image_block_edit_caption_btn"), QStringLiteral("edit"),
                              Qt::white, pickText(m_params.isZh, "编辑图注", "Edit caption"), [this] {
                                  if (m_params.onEditCaption) m_params.onEditCaption();
                              });
    m_deleteButton =
        makeButton(QStringLiteral("image_block_delete_btn"), QStringLiteral("delete"),
                   QColor(0xF8, 0x71, 0x71), pickText(m_params.isZh, "删除图片", "Delete image"), [this] {
                       if (m_params.onDelete) m_params.onDelete();
                   });
    // Gives the pill its final size now, because `layoutContent` uses its width to align it to the
    // right.
    m_pill->adjustSize();
    syncCaption();
    syncPill();
    layoutContent();
    update();
    emit heightChanged();
}

// Creates, updates or removes the caption label to match the alt text. It sets no geometry, so
// callers follow it with `layoutContent`, and the frame must already exist to receive its
// accessible name.
void PellumInlineImageBlock::syncCaption() {
    const bool show = shouldShowCaption(m_params.imageAlt);
    if (!show) {
        if (m_caption) {
            m_caption->hide();
            m_caption->deleteLater();
            m_caption = nullptr;
        }
    } else {
        if (!m_caption) {
            m_caption = new QLabel(this);
            m_caption->setObjectName(QStringLiteral("image_block_caption"));
            m_caption->setTextFormat(Qt::PlainText);
            m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            m_caption->setWordWrap(true);
            m_caption->setCursor(Qt::PointingHandCursor);
            m_caption->installEventFilter(this);
            m_caption->show();
        }
        setScaledFont(m_caption, 12);
        QPalette pal = m_caption->palette();
        pal.setColor(QPalette::WindowText, imageMutedColor(m_params.isDark));
        m_caption->setPalette(pal);
        m_caption->setText(js::trim(m_params.imageAlt));
        m_caption->setToolTip(pickText(m_params.isZh, "编辑图注", "Edit caption"));
    }
    if (m_frame)
        m_frame->setAccessibleName(m_caption ? m_caption->text() : pickText(m_params.isZh, "图片", "Image"));
    setAccessibleName(m_frame ? m_frame->accessibleName() : QString());
}

void PellumInlineImageBlock::syncPill() {
    if (!m_pill) return;
    // In a narrow window the pill stays visible, so its buttons can be reached without hovering.
    m_pill->setVisible(m_hovered || isNarrow());
}

void PellumInlineImageBlock::openLightbox(const QImage& image) {
    MarkdownImageViewer::open(image, this, pickText(m_params.isZh, "关闭", "Close"));
}

// Must agree with `layoutContent`, which places the same parts: a 300 px frame with a 16 px
// caption needs 300 + 6 + 16 = 322. The 44 equals the smallest height of a tile.
int PellumInlineImageBlock::heightForWidth(int width) const {
    switch (m_state) {
    case State::loading:
        return kPlaceholderHeight;
    case State::fallback:
        return m_tile ? static_cast<FallbackTile*>(m_tile)->preferredHeight() : 44;
    case State::picture: {
        int h = m_frame ? m_frame->heightForWidth(width) : kPlaceholderHeight;
        if (m_caption) h += 6 + m_caption->heightForWidth(width);
        return h;
    }
    }
    return kPlaceholderHeight;
}

QSize PellumInlineImageBlock::sizeHint() const {
    return {680, heightForWidth(680)};
}

void PellumInlineImageBlock::layoutContent() {
    const int w = width();
    if (m_tile) {
        // The cast holds because `m_tile` is only ever set to a `FallbackTile`, in
        // `buildFallbackTile`.
        auto* tile = static_cast<FallbackTile*>(m_tile);
        const int tw = tile->preferredWidth(w);
        tile->setGeometry((w - tw) / 2, 0, tw, tile->preferredHeight());
    }
    if (m_frame) {
        const int fh = m_frame->heightForWidth(w);
        m_frame->setGeometry(0, 0, w, fh);
        const QRect card = m_frame->frameRect();
        // `QRect::right()` is the last pixel inside, hence the + 1. For a card from 0 to 399 and a
        // pill 65 wide, x is 400 - 8 - 65 = 327. The coordinates are the frame's own, since the
        // pill is its child.
        if (m_pill) m_pill->move(card.right() + 1 - 8 - m_pill->width(), card.top() + 8);
        if (m_caption) m_caption->setGeometry(0, fh + 6, w, m_caption->heightForWidth(w));
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void PellumInlineImageBlock::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Moving onto the frame or the pill doesn't count as leaving, as they are descendants of this
    // widget. The flag also outlives a rebuild, so a new pill appears at once under a resting
    // pointer.
    m_hovered = true;
    syncPill();
}

void PellumInlineImageBlock::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    syncPill();
}

void PellumInlineImageBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

bool PellumInlineImageBlock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_caption && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The callback may lead to new parameters that remove the caption, so nothing here uses
        // the label afterwards.
        if (m_params.onEditCaption) m_params.onEditCaption();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PellumInlineImageBlock::paintEvent(QPaintEvent*) {
    // In the other two states the child widgets draw everything.
    if (m_state != State::loading) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(0, 0, width(), kPlaceholderHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(faintBorder(m_params.isDark), 1));
    p.setBrush(imageFaintFill(m_params.isDark));
    p.drawRoundedRect(box, 12, 12);
    if (!m_spinner) return;
    const QRectF arc(box.center().x() - 10, box.center().y() - 10, 20, 20);
    p.setPen(QPen(kImageAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negated start turns
    // the three-quarter arc clockwise as `m_angle` grows.
    p.drawArc(arc, -m_angle * 16, 270 * 16);
}

} // namespace kv
