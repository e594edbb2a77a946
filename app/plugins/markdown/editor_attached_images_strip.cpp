/*
 * Shows the pictures a note links to as a strip of small square thumbnails that load
 * independently. The strip hands its ids to the thumbnails by position; a thumbnail that is new or
 * whose id changed starts a coroutine that awaits the loader's bytes, decodes them and sets the
 * state on which painting, cursor, focus and preview depend. A generation counter decides whether
 * a finished load may still touch its thumbnail. Passing the same ids to setParams again refreshes
 * colours and labels without starting new loads.
 */
#include "editor_attached_images_strip.h"

#include "core/app_strings.h"
#include "platform/automated_test_run.h"
#include "plugins/markdown/core/markdown_workspace_rules.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>

namespace kv {

namespace {
QColor faintFill(bool dark) {
    return dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 13);
}
QColor mutedIcon(bool dark) {
    return dark ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 110);
}
/// Qt has no zoom-in cursor shape: the magnifier glyph, outlined in white.
QCursor zoomCursor() {
    // Both glyphs are drawn at ratio 1.0, so an offset of 1 is one pixel: eight shifted white
    // copies form the rim and the black glyph covers their middle. If the glyph cannot be drawn,
    // the pointing hand is used.
    const QPixmap dark = MaterialIcon::pixmap(QStringLiteral("zoom_in"), Qt::black, 24, 1.0);
    if (dark.isNull()) return QCursor(Qt::PointingHandCursor);
    const QPixmap white = MaterialIcon::pixmap(QStringLiteral("zoom_in"), Qt::white, 24, 1.0);
    QPixmap outlined(dark.size());
    outlined.fill(Qt::transparent);
    QPainter p(&outlined);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) p.drawPixmap(dx, dy, white);
    p.drawPixmap(0, 0, dark);
    p.end();
    return QCursor(outlined, 10, 10);
}
} // namespace

EditorImageThumb::EditorImageThumb(QString imageAssetId, bool isDark, MarkdownAssetLoader loadBytes,
                                   QWidget* parent)
    : QWidget(parent), m_id(std::move(imageAssetId)), m_dark(isDark), m_loader(std::move(loadBytes)) {
    setObjectName(QStringLiteral("editor_image_thumb_") + m_id);
    setFixedSize(kSize, kSize);
    setAccessibleName(m_id);
    m_spinTimer = new QTimer(this);
    m_spinTimer->setInterval(50);
    connect(m_spinTimer, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 30) % 360;
        QWidget::update();
    });
    // Comes last because startLoad uses the timer created above.
    startLoad();
}

EditorImageThumb::~EditorImageThumb() = default;

void EditorImageThumb::setInputs(const QString& imageAssetId, bool isDark, MarkdownAssetLoader loadBytes) {
    m_dark = isDark;
    // The new loader serves the next load; one that is already running keeps the copy it was
    // started with.
    m_loader = std::move(loadBytes);
    if (imageAssetId != m_id) {
        m_id = imageAssetId;
        setObjectName(QStringLiteral("editor_image_thumb_") + m_id);
        setAccessibleName(m_id);
        startLoad();
    }
    QWidget::update();
}

void EditorImageThumb::startLoad() {
    // Makes the results of earlier loads stale. If id A starts load 1 and id B then starts load 2,
    // the bytes of A compare 1 with 2 and are dropped, in whichever order the two finish.
    ++m_generation;
    ++m_loads;
    m_state = State::loading;
    m_image = QImage();
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    // The ring stands still in automated tests. Otherwise it turns until the load with the current
    // generation stops the timer.
    if (!AutomatedTestRun::active()) m_spinTimer->start();
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without it. That
    // is why load takes its arguments by value and the widget as a QPointer.
    load(QPointer<EditorImageThumb>(this), m_loader, m_id, m_generation);
}

QCoro::Task<> EditorImageThumb::load(QPointer<EditorImageThumb> self, MarkdownAssetLoader loader, QString id,
                                     quint64 generation) {
    std::optional<QByteArray> bytes;
    if (loader) {
        try {
            auto task = loader(id);
            bytes = co_await std::move(task);
        } catch (const std::exception& e) {
            // A failed download shows the image icon; the thumbnail reports nothing else.
            qDebug() << "[EditorImageThumb] load failed:" << e.what();
            bytes.reset();
        }
    }
    // Must stand between the wait and the first use of the widget, which may have been deleted or
    // given another id meanwhile. A stale load also leaves the timer alone, since the newer load
    // still needs it.
    if (!self || self->m_generation != generation) co_return;
    QImage image;
    // Missing, empty and undecodable bytes all leave the image null, which selects the failed
    // state below.
    if (bytes && !bytes->isEmpty()) image.loadFromData(*bytes);
    self->m_spinTimer->stop();
    if (image.isNull()) {
        self->m_state = State::failed;
    } else {
        self->m_state = State::picture;
        self->m_image = image;
        self->setCursor(zoomCursor());
        // A loaded picture can be reached with Tab and opened from the keyboard; startLoad takes
        // the focus policy back when the id changes.
        self->setFocusPolicy(Qt::TabFocus);
    }
    self->QWidget::update();
}

void EditorImageThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, kSize, kSize);
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);
    if (m_state == State::picture) {
        p.setClipPath(clip);
        // Cover: scale to fill the square, crop the overflow around the centre.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 × 100 picture scales to 88 × 44, so the target starts at x = -22, y = 0 and the
        // clip hides 22 px on the left and right.
        const QRectF target((kSize - scaled.width()) / 2, (kSize - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
        if (hasFocus()) {
            // The focus ring is drawn without the clip; inset by 1, its 2 px pen reaches exactly
            // to the widget's edge.
            p.setClipping(false);
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius, kRadius);
        }
        return;
    }
    p.fillPath(clip, faintFill(m_dark));
    if (m_state == State::loading) {
        const QRectF ring(kSize / 2.0 - 7, kSize / 2.0 - 7, 14, 14);
        p.setPen(QPen(mutedIcon(m_dark), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts sixteenths of a degree, counter-clockwise, so the minus sign turns the
        // 270° arc clockwise. At 30° per 50 ms tick a full turn takes 12 ticks, or 600 ms.
        p.drawArc(ring, -m_spin * 16, 270 * 16);
        return;
    }
    const QPixmap icon =
        MaterialIcon::pixmap(QStringLiteral("image"), mutedIcon(m_dark), 18, devicePixelRatioF());
    p.drawPixmap(QPointF((kSize - 18) / 2.0, (kSize - 18) / 2.0), icon);
}

void EditorImageThumb::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing the button outside the thumbnail does not open the viewer, so a press can be
    // abandoned by dragging away.
    if (event->button() == Qt::LeftButton && m_state == State::picture &&
        rect().contains(event->position().toPoint()))
        openPreview();
    QWidget::mouseReleaseEvent(event);
}

void EditorImageThumb::keyPressEvent(QKeyEvent* event) {
    if (m_state == State::picture &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        openPreview();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorImageThumb::openPreview() {
    MarkdownImageViewer::open(m_image, this, m_closeLabel);
}

// ---------------------------------------------------------------------------------------------

EditorAttachedImagesStrip::EditorAttachedImagesStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("editor_attached_images_strip"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 6, 10, 6);
    outer->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(18, 18);
    outer->addWidget(m_icon);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("editor_attached_images_label"));
    m_label->setTextFormat(Qt::PlainText);
    setScaledFont(m_label, 12);
    outer->addWidget(m_label);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The extra 4 px are the row's 2 px margins above and below the thumbnails.
    scroll->setFixedHeight(EditorImageThumb::kSize + 4);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget(scroll);
    host->setAutoFillBackground(false);
    m_row = new QHBoxLayout(host);
    m_row->setContentsMargins(0, 2, 0, 2);
    m_row->setSpacing(8);
    // The stretch keeps the thumbnails at the left. It has to stay the last item, because
    // setParams inserts in front of it.
    m_row->addStretch(1);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);
}

QString EditorAttachedImagesStrip::labelText() const {
    return m_label->text();
}

void EditorAttachedImagesStrip::setParams(const QStringList& assetIds, bool isDark, bool isZh,
                                          MarkdownAssetLoader loadBytes) {
    m_ids = assetIds;
    m_dark = isDark;
    m_label->setText(markdown_workspace::imageStripLabel(int(assetIds.size()), isZh));
    m_icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("photo_library"), mutedIcon(isDark), 18, devicePixelRatioF()));
    const QString closeLabel = isZh ? AppStrings::chinese().close() : AppStrings::english().close();
    for (EditorImageThumb* thumb : std::as_const(m_thumbs))
        thumb->setCloseLabel(closeLabel);
    // Thumbnails are kept per position: an unchanged id keeps its load and its picture.
    while (m_thumbs.size() > assetIds.size())
        delete m_thumbs.takeLast();
    // Going from A, B, C to A, C deletes the third widget, leaves the first with its picture and
    // changes the second from B to C, which loads again.
    for (int i = 0; i < assetIds.size(); ++i) {
        if (i < m_thumbs.size()) {
            m_thumbs[i]->setInputs(assetIds[i], isDark, loadBytes);
        } else {
            auto* thumb = new EditorImageThumb(assetIds[i], isDark, loadBytes, m_row->parentWidget());
            thumb->setCloseLabel(closeLabel);
            // count() - 1 is the index of the stretch, so a new thumbnail lands behind the
            // existing ones and before the stretch.
            m_row->insertWidget(m_row->count() - 1, thumb);
            m_thumbs.append(thumb);
        }
    }
    QFrame::update();
}

void EditorAttachedImagesStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps its straight
    // edges sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 22), 1));
    p.setBrush(m_dark ? QColor(255, 255, 255, 8) : QColor(0, 0, 0, 5));
    p.drawRoundedRect(r, 10, 10);
}

} // namespace kv
