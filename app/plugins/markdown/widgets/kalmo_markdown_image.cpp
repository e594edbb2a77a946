/*
 * Loads a markdown picture from an asset id, a data URI or a web address, decodes it on a worker
 * and shows a spinner, then the framed picture or a labelled tile. startLoad picks the source, and
 * the loads that get bytes meet in decodeAndShow. Loads are coroutines that may finish late, so
 * each start takes a new generation number and results with an old number, or for a deleted
 * widget, are dropped. The show functions replace the single content widget and then emit
 * stateChanged. A click on the frame opens a zoomable viewer over the window.
 */
#include "kalmo_markdown_image.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/worker.h"
#include "plugins/markdown/core/markdown_view_document.h"
#include "services/markdown_media_service.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcoro/qcoronetworkreply.h>

namespace kv {

namespace {

// The theme is judged by the palette's window colour: a lightness below 128 of 255 counts as dark.
bool imagePaletteIsDark(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

QColor borderColor(const QWidget* w) {
    return imagePaletteIsDark(w) ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 26);
}

QColor mutedColor(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

/// The decoded picture, on a worker; a null image when the bytes are none.
QCoro::Task<QImage> decodeOnWorker(QByteArray bytes) {
    // The lambda holds its own reference to the bytes, so they stay alive until the worker is done
    // with them.
    return runOnWorker([bytes] { return QImage::fromData(bytes); });
}

/// A small turning arc; it turns only while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
        setFixedSize(TextScale::px(this, 22), TextScale::px(this, 22));
        m_timer->setInterval(40);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // 12 degrees every 40 ms make a full turn in 30 ticks, or 1.2 seconds.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0xFF6366F1), 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Arc angles are in sixteenths of a degree. The negative start turns the arc clockwise,
        // and 270 degrees leave a quarter open.
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<QByteArray> fetchMarkdownWebImage(QNetworkAccessManager& client, QString url) {
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The reply belongs to the client, which outlives a view closed while it loads: the awaiting
    // load always resumes (and then finds the view gone).
    QPointer<QNetworkReply> reply = client.get(request);
    // The timer is a child of the reply and goes away with it. It limits the whole transfer, not
    // just a pause in it: aborting finishes the reply with an error, which resumes the wait below
    // with no picture.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(KalmoMarkdownImage::kNetworkTimeoutMs);
    co_await reply.data();
    // The pointer is checked again because the reply can be deleted while this is suspended.
    if (!reply) co_return QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without an HTTP status reads as 0 and so counts as failed, like any status outside
    // 200 to 299. Callers see each failure as empty bytes.
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    QByteArray body = ok ? reply->readAll() : QByteArray();
    // Deletion is deferred because this code may be running inside one of the reply's own signals.
    reply->deleteLater();
    co_return body;
}

QCoro::Task<QByteArray> fetchMarkdownWebImage(ProviderContainer* container, QString url) {
    // Without a container there is no client to ask, and the result looks like a failed download.
    if (!container) co_return QByteArray();
    auto fetch = fetchMarkdownWebImage(container->read(markdownWebImageClientProvider), std::move(url));
    co_return co_await std::move(fetch);
}

QCoro::Task<QImage> decodeMarkdownImage(QByteArray bytes) {
    // A decode that fails on the worker gives no picture, as bytes that hold none do: the caller
    // shows its broken-picture tile either way.
    QImage image;
    try {
        auto task = decodeOnWorker(std::move(bytes));
        image = co_await std::move(task);
    } catch (const std::exception&) {
        image = QImage();
    }
    co_return image;
}

// Shrinks the picture to fit the allowed box, keeping its proportions, and never enlarges it. A
// 2000x1000 picture with 500 available becomes 500x250; a 4000x3000 one with 680 available on a
// wide screen is held by the 460 height limit and becomes 613x460.
QSize markdownImageFrameSize(QSize picture, int availableWidth, std::optional<int> screenWidth,
                             std::optional<int> suppliedWidth, std::optional<int> suppliedHeight) {
    if (picture.isEmpty()) return {};
    // A supplied width cannot exceed the space available. The lower bound of 1 covers widgets
    // narrower than their shadow margins, for which the available width is zero or negative.
    const int maxW = std::max(1, std::min(suppliedWidth.value_or(680), availableWidth));
    // An unknown screen width gets the taller limit, like a wide screen.
    const int defaultH = screenWidth && *screenWidth < 600 ? 340 : 460;
    const int maxH = std::max(1, suppliedHeight.value_or(defaultH));
    QSize s = picture;
    if (s.width() > maxW || s.height() > maxH) s = s.scaled(maxW, maxH, Qt::KeepAspectRatio);
    // Very flat pictures can round to nothing: 10000x2 at width 500 scales to 500x0 and is raised
    // to 500x1.
    return s.expandedTo(QSize(1, 1));
}

MarkdownImageFrame::MarkdownImageFrame(QImage image, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)) {
    setObjectName(QStringLiteral("kalmo_markdown_image_frame"));
    setCursor(Qt::PointingHandCursor);
    // Qt has no zoom-in cursor shape; the magnifier glyph is drawn into a cursor of our own.
    QPixmap zoom = MaterialIcon::pixmap(QStringLiteral("zoom_in"), Qt::black, 24, 1.0);
    if (!zoom.isNull()) {
        // The white glyph is drawn at the eight neighbouring offsets and the black one on top,
        // giving an outline that shows on light and dark pictures alike. If the glyph is not
        // available, the pointing hand set above stays.
        QPixmap outlined(zoom.size());
        outlined.fill(Qt::transparent);
        QPainter p(&outlined);
        const QPixmap white = MaterialIcon::pixmap(QStringLiteral("zoom_in"), Qt::white, 24, 1.0);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy) p.drawPixmap(dx, dy, white);
        p.drawPixmap(0, 0, zoom);
        // Painting must end before the pixmap is handed to the cursor.
        p.end();
        setCursor(QCursor(outlined, 10, 10));
    }
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("image"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts call heightForWidth only when the size policy announces it.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void MarkdownImageFrame::setSuppliedSize(std::optional<int> width, std::optional<int> height) {
    m_suppliedWidth = width;
    m_suppliedHeight = height;
    // The supplied size affects the height, so the layout has to ask for it again.
    updateGeometry();
}

// The given width replaces the screen's width when the height limit is chosen; it does not limit
// the picture's width itself. An empty value goes back to the real screen.
void MarkdownImageFrame::setNarrowingWidth(std::optional<int> width) {
    if (width == m_narrowingWidth) return;
    m_narrowingWidth = width;
    updateGeometry();
    update();
}

// The shadow margin is taken off both sides before the picture is sized. heightForWidth and
// sizeHint add it back, so picture and shadow together fit the given width.
QSize MarkdownImageFrame::frameSize(int availableWidth) const {
    std::optional<int> screenWidth = m_narrowingWidth;
    if (!screenWidth) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) screenWidth = screen->geometry().width();
    }
    return markdownImageFrameSize(m_image.size(), availableWidth - 2 * kShadow, screenWidth, m_suppliedWidth,
                                  m_suppliedHeight);
}

int MarkdownImageFrame::heightForWidth(int width) const {
    return frameSize(width).height() + 2 * kShadow;
}

QSize MarkdownImageFrame::sizeHint() const {
    // Asks for the widest default frame, whatever the widget's current width, so the hint does not
    // depend on an earlier layout.
    const QSize s = frameSize(680 + 2 * kShadow);
    return s + QSize(2 * kShadow, 2 * kShadow);
}

// Painting and click testing both use this rectangle, so the clickable area is the picture without
// its shadow. A picture narrower than the widget is centred.
QRect MarkdownImageFrame::frameRect() const {
    const QSize s = frameSize(width());
    return QRect(QPoint((width() - s.width()) / 2, kShadow), s);
}

void MarkdownImageFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = frameRect();
    constexpr double radius = 10;
    // A soft shadow: a few widening translucent outlines below the frame.
    for (int i = kShadow; i > 0; --i) {
        p.setPen(Qt::NoPen);
        // Each fill is nearly clear, but they overlap, so the shadow is darkest next to the frame
        // and fades outwards. The offset of 2 shifts it downwards.
        p.setBrush(QColor(0, 0, 0, 6));
        p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.save();
    p.setClipPath(clip);
    // Transparent parts of the picture show the palette's base colour instead of the shadow
    // underneath.
    p.fillRect(r, palette().color(QPalette::Base));
    p.drawImage(r, m_image);
    p.restore();
    p.setPen(QPen(borderColor(this), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, which keeps the border sharp
    // with antialiasing on.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The expand badge: a control of the pointer and the keyboard, shown while either is on the
    // picture (never in a rendering of the page).
    if (!underMouse() && !hasFocus()) return;
    const int badge = TextScale::px(this, 24);
    const QRectF b(r.right() - badge - 8, r.bottom() - badge - 8, badge, badge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(b);
    const QPixmap icon =
        MaterialIcon::pixmap(QStringLiteral("open_in_full"), Qt::white, badge * 6 / 10, devicePixelRatioF());
    // The icon is 0.6 of the badge, so half of it, 0.3, is taken off the centre: a badge of 24 has
    // an icon of 14 placed 7.2 before its centre.
    p.drawPixmap(QPointF(b.center().x() - badge * 0.3, b.center().y() - badge * 0.3), icon);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0xFF6366F1), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
}

void MarkdownImageFrame::mouseReleaseEvent(QMouseEvent* event) {
    // A release over the shadow margin or outside the widget does not count as a click.
    if (event->button() == Qt::LeftButton && frameRect().contains(event->position().toPoint()))
        emit clicked();
}

void MarkdownImageFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent widgets.
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

MarkdownImageViewer::MarkdownImageViewer(QImage image, const QString& closeLabel, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), m_imageSize(image.size()) {
    setObjectName(QStringLiteral("kalmo_markdown_image_viewer"));
    // Needed for the partly transparent backdrop in paintEvent to let the window behind show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing or rejecting the dialog deletes it, so a pointer returned by open must not be kept
    // past that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* scene = new QGraphicsScene(this);
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    item->setTransformationMode(Qt::SmoothTransformation);
    // The scene takes ownership of the item, and the scene itself belongs to the viewer.
    scene->addItem(item);
    m_view = new QGraphicsView(scene, this);
    m_view->setObjectName(QStringLiteral("kalmo_markdown_image_viewer_view"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent"));
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setDragMode(QGraphicsView::ScrollHandDrag);
    // Zooming keeps the point under the pointer in place.
    m_view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_view->setRenderHint(QPainter::SmoothPixmapTransform);
    // Wheel and mouse events over the picture go to the viewport rather than the dialog, so they
    // are caught there.
    m_view->viewport()->installEventFilter(this);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("kalmo_markdown_image_viewer_close"));
    m_close->setIcon(MaterialIcon::icon(QStringLiteral("close"), Qt::white, 22));
    m_close->setIconSize(QSize(22, 22));
    m_close->setFixedSize(40, 40);
    m_close->setToolTip(closeLabel);
    m_close->setAccessibleName(closeLabel);
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(255,255,255,0.16); border: none; border-radius: 20px; }"
        "QToolButton:hover, QToolButton:focus { background: rgba(255,255,255,0.30); }"));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
}

// Covers the window that holds the anchor, or the primary screen when there is no window or its
// geometry is empty; 1024x768 is the last resort without a screen. It shows the viewer without
// waiting for it to close.
MarkdownImageViewer* MarkdownImageViewer::open(const QImage& image, QWidget* anchor,
                                               const QString& closeLabel) {
    QWidget* window = anchor ? anchor->window() : nullptr;
    auto* viewer = new MarkdownImageViewer(image, closeLabel, window);
    QRect area = window ? window->geometry() : QRect();
    if (area.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    viewer->setGeometry(area);
    viewer->show();
    viewer->m_close->setFocus();
    return viewer;
}

void MarkdownImageViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // 255 * 0.88 is cut to an alpha of 224.
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.88)));
}

void MarkdownImageViewer::mousePressEvent(QMouseEvent* event) {
    // Handles presses in the margins around the view; presses inside the view go through
    // eventFilter.
    if (event->button() == Qt::LeftButton) reject();
}

void MarkdownImageViewer::resizeEvent(QResizeEvent*) {
    constexpr int margin = 24;
    // The extra 40 at the top make room for the close button: it spans 16 to 56, and the view
    // starts at 64.
    m_view->setGeometry(rect().adjusted(margin, margin + 40, -margin, -margin));
    m_close->move(width() - m_close->width() - 16, 16);
    fit();
}

void MarkdownImageViewer::fit() {
    if (m_imageSize.isEmpty()) return;
    // Starts from the identity transform, so the scale compared below comes from this fit alone.
    m_view->resetTransform();
    m_view->fitInView(QRectF(QPointF(0, 0), QSizeF(m_imageSize)), Qt::KeepAspectRatio);
    // Small pictures are shown at their own size rather than blown up.
    if (m_view->transform().m11() > 1.0) m_view->resetTransform();
    m_view->centerOn(QPointF(m_imageSize.width() / 2.0, m_imageSize.height() / 2.0));
}

// Adds wheel zoom, refitting and closing by backdrop click to the view's viewport. Events that are
// not consumed go on to the view, which keeps its hand dragging.
bool MarkdownImageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // A usual wheel notch of 120 gives 1.0015^120, about 1.2; turning the other way by
            // -120 gives about 0.84.
            const double factor = std::pow(1.0015, wheel->angleDelta().y());
            const double scale = m_view->transform().m11() * factor;
            // A step that would leave the range 0.05 to 20 is skipped whole, not cut to the limit.
            if (scale > 0.05 && scale < 20) m_view->scale(factor, factor);
            // From here on a viewport resize no longer refits the picture through this filter.
            m_userZoomed = true;
            // Consumed, so that the view does not scroll as well.
            return true;
        }
        if (event->type() == QEvent::Resize && !m_userZoomed) {
            // The viewport gets its size only once shown: fit the picture to it then.
            QTimer::singleShot(0, this, [this] { fit(); });
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton && !m_view->itemAt(press->position().toPoint())) {
                reject(); // a click on the backdrop around the picture
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

MarkdownBrokenImageTile::MarkdownBrokenImageTile(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(label) {
    setObjectName(QStringLiteral("kalmo_markdown_image_broken"));
    setToolTip(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Follows the text scale, as do the icon and font drawn in paintEvent.
    setFixedHeight(TextScale::px(this, 44));
}

QSize MarkdownBrokenImageTile::sizeHint() const {
    return {240, TextScale::px(this, 44)};
}

void MarkdownBrokenImageTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04f);
    p.setBrush(fill);
    p.setPen(QPen(borderColor(this), 1));
    p.drawRoundedRect(r, 10, 10);
    const int icon = TextScale::px(this, 20);
    const QColor muted = mutedColor(this);
    p.drawPixmap(12, (height() - icon) / 2,
                 MaterialIcon::pixmap(QStringLiteral("broken_image"), muted, icon, devicePixelRatioF()));
    QFont f = font();
    f.setPixelSize(TextScale::px(this, 13));
    p.setFont(f);
    p.setPen(muted);
    // The text starts after the left margin, the icon and a gap, and keeps 12 free on the right:
    // with an icon of 20, a tile 240 wide starts it at 40 and leaves 188.
    const QRect textRect(12 + icon + 8, 0, width() - (12 + icon + 8) - 12, height());
    // A label too long for the tile is cut at its end; the tooltip and accessible name keep it
    // whole.
    const QString elided = QFontMetrics(f).elidedText(m_label, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
}

// ---------------------------------------------------------------------------------------------

KalmoMarkdownImage::KalmoMarkdownImage(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("kalmo_markdown_image"));
    m_layout->setContentsMargins(0, 4, 0, 8);
    m_layout->setSpacing(6);
    // Signals emitted during construction reach no outside listener. A target that fails at once
    // is already in its broken state when the constructor returns, so the creator has to read the
    // state instead of waiting for stateChanged.
    startLoad();
}

KalmoMarkdownImage::~KalmoMarkdownImage() = default;

void KalmoMarkdownImage::setParams(Params params) {
    // Compared before the new values replace the old ones. Only what decides where the bytes come
    // from starts a new load; a change of alternative text, sizes or close label alone does not.
    const bool restart = params.target != m_params.target || params.vaultPath != m_params.vaultPath ||
                         params.remotePictures != m_params.remotePictures || params.container != m_params.container;
    m_params = std::move(params);
    if (restart) startLoad();
}

void KalmoMarkdownImage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The caption has a text colour of its own, which does not follow a theme change, so it is
    // worked out again from the new palette.
    if (event->type() == QEvent::PaletteChange && m_caption) {
        QPalette pal = m_caption->palette();
        pal.setColor(QPalette::WindowText, mutedColor(this));
        m_caption->setPalette(pal);
    }
}

QString KalmoMarkdownImage::brokenLabel() const {
    // The last label stays stored after a later load succeeds, hence the check of the state.
    return m_state == State::broken ? m_brokenLabel : QString();
}

QString KalmoMarkdownImage::caption() const {
    return m_caption ? m_caption->text() : QString();
}

QString KalmoMarkdownImage::labelOr(const QString& fallback) const {
    // Alternative text made of blanks alone counts as none and gives the fallback.
    const QString alt = js::trim(m_params.alt);
    return alt.isEmpty() ? fallback : alt;
}

void KalmoMarkdownImage::clearContent() {
    if (m_content) {
        // Hidden at once so old and new content are never seen together, but deleted later because
        // the call may come from a handler of the old content itself.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = nullptr;
    // Frame and caption are children of the content and go away with it, so their pointers are
    // cleared too.
    m_frame = nullptr;
    m_caption = nullptr;
}

void KalmoMarkdownImage::startLoad() {
    // Makes all earlier loads stale, also when the new target ends in a tile without loading
    // anything.
    const quint64 generation = ++m_generation;
    const QString& target = m_params.target;
    if (const std::optional<QString> id = MarkdownMediaService::extractAssetIdFromUri(target)) {
        showPlaceholder();
        fireAndForget(loadAsset(this, *id, generation));
        return;
    }
    if (target.startsWith(u"data:image/") && target.indexOf(u',') > 0) {
        // What follows the first comma is read as base64: for "data:image/png;base64,AAAA" that is
        // "AAAA". A character outside the base64 alphabet fails the whole decode and leads to the
        // tile.
        const auto decoded = QByteArray::fromBase64Encoding(target.mid(target.indexOf(u',') + 1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // The target would be a poor label here, since it holds the entire picture as text.
        const QString fallback = labelOr(QStringLiteral("image"));
        if (!decoded || decoded.decoded.isEmpty()) {
            showBroken(fallback);
            return;
        }
        showPlaceholder();
        fireAndForget(decodeAndShow(this, decoded.decoded, fallback, generation));
        return;
    }
    const QString scheme = QUrl(target).scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        // With remote pictures turned off, the tile appears at once and no request is sent.
        if (!m_params.remotePictures) {
            showBroken(labelOr(target));
            return;
        }
        showPlaceholder();
        fireAndForget(loadNetwork(this, target, generation));
        return;
    }
    // Relative paths and other schemes end here, labelled with the alternative text or else the
    // target.
    showBroken(labelOr(target));
}

// Takes its arguments by value because they must outlive the caller across the waits. QCoro tasks
// start running at once, so the widget still exists up to the first co_await; after that the
// pointer has to be checked.
QCoro::Task<> KalmoMarkdownImage::loadAsset(QPointer<KalmoMarkdownImage> self, QString assetId,
                                            quint64 generation) {
    std::optional<QByteArray> bytes;
    try {
        // A supplied loader takes precedence over the media service. With neither loader nor
        // container the bytes stay unset and the tile is shown.
        if (self->m_params.assetLoader) {
            auto task = self->m_params.assetLoader(assetId);
            bytes = co_await std::move(task);
        } else if (ProviderContainer* container = self->m_params.container) {
            auto task = container->read(markdownMediaServiceProvider).readAssetBytes(assetId, self->m_params.vaultPath);
            bytes = co_await std::move(task);
        }
    } catch (const std::exception&) {
        bytes.reset(); // a failed load shows the tile like a missing asset
    }
    // If generation 2 started while generation 1 was waiting, the late result of 1 stops here and
    // cannot replace the newer content.
    if (!self || self->m_generation != generation) co_return;
    if (!bytes || bytes->isEmpty()) {
        self->showBroken(self->labelOr(assetId));
        co_return;
    }
    // Bytes that do not decode are labelled with the id, whatever the alternative text.
    co_await decodeAndShow(self, *bytes, assetId, generation);
}

// Like loadAsset, it reads the widget's members before the wait and checks pointer and generation
// after it.
QCoro::Task<> KalmoMarkdownImage::loadNetwork(QPointer<KalmoMarkdownImage> self, QString url,
                                              quint64 generation) {
    auto fetch = fetchMarkdownWebImage(self->m_params.container, url);
    const QByteArray body = co_await std::move(fetch);
    if (!self || self->m_generation != generation) co_return;
    const QString fallback = self->labelOr(url);
    // Time-outs, error statuses and a missing container all arrive as empty bytes and get the same
    // tile.
    if (body.isEmpty()) {
        self->showBroken(fallback);
        co_return;
    }
    co_await decodeAndShow(self, body, fallback, generation);
}

// The last step for all three sources. Decoding waits on a worker, so the widget and generation
// are checked here again even though the loads checked them before calling.
QCoro::Task<> KalmoMarkdownImage::decodeAndShow(QPointer<KalmoMarkdownImage> self, QByteArray bytes,
                                                QString failLabel, quint64 generation) {
    auto task = decodeMarkdownImage(std::move(bytes));
    const QImage image = co_await std::move(task);
    if (!self || self->m_generation != generation) co_return;
    if (image.isNull())
        self->showBroken(failLabel);
    else
        self->showPicture(image);
}

void KalmoMarkdownImage::showPlaceholder() {
    clearContent();
    // State and content are both set before the signal at the end, so a listener that reads them
    // sees the new ones.
    m_state = State::loading;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kalmo_markdown_image_placeholder"));
    // The picture's size is not known yet, so the spinner holds a fixed height until the content
    // is replaced.
    box->setFixedHeight(kPlaceholderHeight);
    auto* l = new QVBoxLayout(box);
    l->addWidget(new Spinner(box), 0, Qt::AlignCenter);
    m_content = box;
    m_layout->addWidget(box);
    emit stateChanged();
}

void KalmoMarkdownImage::showPicture(const QImage& image) {
    clearContent();
    m_state = State::picture;
    auto* box = new QWidget(this);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    m_frame = new MarkdownImageFrame(image, box);
    // Set before the frame enters the layout, so its first height already takes the supplied size
    // into account.
    m_frame->setSuppliedSize(m_params.width, m_params.height);
    connect(m_frame, &MarkdownImageFrame::clicked, this,
            [this] { MarkdownImageViewer::open(m_frame->image(), this, m_params.closeLabel); });
    l->addWidget(m_frame);
    // Alternative text does not always become a caption; the helper decides from the text.
    if (shouldShowMarkdownImageCaption(m_params.alt)) {
        m_caption = new QLabel(js::trim(m_params.alt), box);
        m_caption->setObjectName(QStringLiteral("kalmo_markdown_image_caption"));
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setAlignment(Qt::AlignHCenter);
        m_caption->setWordWrap(true);
        setScaledFont(m_caption, 12);
        // Same colour rule as in changeEvent, which repeats it when the palette changes.
        QPalette pal = m_caption->palette();
        pal.setColor(QPalette::WindowText, mutedColor(this));
        m_caption->setPalette(pal);
        l->addWidget(m_caption);
    }
    // Without a caption the accessible name falls back to a plain "image", even if there is
    // alternative text.
    m_frame->setAccessibleName(m_caption ? m_caption->text() : QStringLiteral("image"));
    m_content = box;
    m_layout->addWidget(box);
    emit stateChanged();
}

void KalmoMarkdownImage::showBroken(const QString& label) {
    clearContent();
    m_state = State::broken;
    // Kept beside the tile so brokenLabel can report it without asking the widget.
    m_brokenLabel = label;
    m_content = new MarkdownBrokenImageTile(label, this);
    m_layout->addWidget(m_content);
    emit stateChanged();
}

} // namespace kv
