/*
 * Draws three pieces of the decorated home page: a full-area backdrop, a round emblem button and a
 * pill-shaped button with an icon and a label. Each widget is fed through setInputs, which caches
 * what it needs and requests a repaint, so painting works from members alone and never decodes a
 * picture. Backdrop and Emblem recognise an unchanged picture by its buffer and keep the decoded
 * image between calls. DecorButton instead blends its colours over time when its surroundings
 * change.
 */
#include "plugins/markdown/home/markdown_home_decor_views.h"

#include "core/text_scale.h"
#include "plugins/markdown/home/markdown_home_painters.h"
#include "widgets/material_icon.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>

namespace kv::notes_home {

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

/// The source rectangle of `image` that covers `target` keeping the picture's proportions.
QRectF coverSource(const QSize& image, const QSizeF& target) {
    // An empty size would divide by zero below, so the whole image is returned. Otherwise the
    // larger ratio wins and the overflow is cropped evenly: a 400x200 image on a 100x100 target
    // gives scale 0.5, a shown part of 200x200 and the source rectangle (100, 0, 200, 200).
    if (image.isEmpty() || target.isEmpty()) return QRectF(QPointF(0, 0), QSizeF(image));
    const double scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Backdrop

Backdrop::Backdrop(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdown_home_backdrop"));
    // Clicks pass through to whatever lies beneath or behind, so the decoration never blocks the
    // page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Backdrop::setInputs(const MarkdownHomeDecor& decor, bool dark, const QColor& page,
                         const QByteArray& bytes) {
    // Compares buffer address and length, not content, which stays cheap for large pictures. Equal
    // bytes in a different buffer count as changed and are decoded again. Keeping a shared copy in
    // m_bannerBytes holds the old buffer alive, so its address cannot be reused for another
    // picture.
    const bool bannerChanged =
        bytes.constData() != m_bannerBytes.constData() || bytes.size() != m_bannerBytes.size();
    if (bannerChanged) {
        m_bannerBytes = bytes;
        m_bannerImage = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    }
    // A new picture must get past this check even when every other input is equal, or the old one
    // would stay on screen.
    if (!bannerChanged && m_backdrop == decor.backdrop && m_accent == decor.accent() && m_dark == dark &&
        m_page == page)
        return;
    m_backdrop = decor.backdrop;
    m_accent = decor.accent();
    m_dark = dark;
    m_page = page;
    update();
}

void Backdrop::paintBackdrop(QPainter& p, const QSizeF& size) const {
    const QRectF area(QPointF(0, 0), size);
    switch (m_backdrop) {
    // Nothing is painted here, so whatever is behind the widget shows through.
    case MdHomeBackdrop::zen:
        return;
    case MdHomeBackdrop::aura:
        p.fillRect(area, home_backdrop::aura(size, m_accent, m_dark, m_page));
        return;
    case MdHomeBackdrop::dots:
        DotMatrixPainter(m_dark ? QColor(Qt::white) : QColor(Qt::black)).paint(p, size);
        return;
    case MdHomeBackdrop::stardust:
        StardustPainter(m_accent, m_dark).paint(p, size);
        return;
    case MdHomeBackdrop::banner:
        if (!m_bannerImage.isNull()) {
            // Save and restore keep the clip and the smoothing hint away from later drawing. The
            // shade goes on after the picture because it has to lie over it.
            p.save();
            p.setClipRect(area);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(area, m_bannerImage, coverSource(m_bannerImage.size(), size));
            p.restore();
            p.fillRect(area, home_backdrop::bannerShade(size, m_page));
        } else {
            // Reached both when there are no banner bytes and when they failed to decode, since
            // either leaves a null image.
            p.fillRect(area, home_backdrop::bannerFallback(size, m_accent, m_dark, m_page));
        }
        return;
    }
}

void Backdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBackdrop(p, QSizeF(size()));
}

// ---------------------------------------------------------------------------------------------
// Emblem

Emblem::Emblem(int diameter, QWidget* parent) : QAbstractButton(parent), m_diameter(diameter) {
    setObjectName(QStringLiteral("markdown_home_emblem"));
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With no offset the shadow spreads evenly and reads as a halo. Its colour follows the accent
    // and is set in setInputs.
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(28);
    setGraphicsEffect(glow);
}

void Emblem::setInputs(const MarkdownHomeDecor& decor, bool dark, MarkdownHomeDecorNotifier& store) {
    m_accent = decor.accent();
    m_dark = dark;
    // Starts from the glyph and moves to a picture only once one is available, so an image emblem
    // without usable bytes falls back to the decoration's icon.
    m_content = Content::glyph;
    if (decor.emblemKind == MdHomeEmblemKind::image) {
        if (const auto bytes = store.decodeMdHomeImage(decor.emblemImage)) {
            if (bytes->constData() != m_pictureBytes.constData() || bytes->size() != m_pictureBytes.size()) {
                // The bytes are remembered before the decode is checked, so a picture that fails
                // is not decoded again on each call.
                m_pictureBytes = *bytes;
                const QImage next = QImage::fromData(*bytes);
                // A picture that does not decode keeps the frame shown before it.
                if (!next.isNull()) m_picture = next;
            }
            if (!m_picture.isNull()) m_content = Content::picture;
        }
    }
    if (m_content != Content::picture) {
        if (decor.emblemKind == MdHomeEmblemKind::emoji) {
            m_content = Content::emoji;
            m_text = decor.emoji;
        } else {
            m_text = MaterialIcon::glyph(decor.icon());
        }
    }
    if (auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        glow->setColor(withAlpha(m_accent, dark ? 0.22 : 0.16));
    update();
}

void Emblem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double d = m_diameter;
    // The inset is half the 1.2 ring width, which keeps the stroke inside the widget: at diameter
    // 100 the circle runs from 0.6 to 99.4 and the stroke from 0 to 100.
    const QRectF circle(0.6, 0.6, d - 1.2, d - 1.2);
    if (m_content != Content::picture) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m_accent, m_dark ? 0.14 : 0.10));
        p.drawEllipse(circle);
    }
    if (m_content == Content::picture) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.save();
        p.setClipPath(clip);
        p.drawImage(circle, m_picture, coverSource(m_picture.size(), circle.size()));
        p.restore();
    } else if (m_content == Content::emoji) {
        QFont f = font();
        f.setPixelSize(TextScale::px(this, 0.48 * d));
        p.setFont(f);
        p.setPen(m_dark ? Qt::white : Qt::black);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    } else {
        p.setFont(MaterialIcon::font(int(0.46 * d)));
        p.setPen(m_accent);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }
    // Drawn after the content so the ring covers the edge of the clipped picture.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(m_accent, m_dark ? 0.35 : 0.25), 1.2));
    p.drawEllipse(circle);
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(m_accent, 0.8), 2));
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------
// DecorButton

DecorButton::DecorButton(QWidget* parent) : QAbstractButton(parent), m_colors(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("markdown_home_decor_btn"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_colors->setDuration(200);
    m_colors->setStartValue(0.0);
    m_colors->setEndValue(1.0);
    // Runs from 0 to 1 and mixes each channel, alpha included, between the stored start and target
    // colours.
    connect(m_colors, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        auto mix = [t](const QColor& a, const QColor& b) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                    float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                    float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                    float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        };
        m_fg = mix(m_fromFg, m_toFg);
        m_bg = mix(m_fromBg, m_toBg);
        update();
    });
}

void DecorButton::setInputs(bool dark, bool onBanner, const QString& label) {
    setText(label);
    setAccessibleName(label);
    // The text colour is invalid until the first call, which therefore sets the colours directly
    // instead of blending from nothing.
    const bool first = !m_fg.isValid();
    m_dark = dark;
    m_onBanner = onBanner;
    QColor fg, bg;
    if (onBanner) {
        fg = Qt::white;
        bg = QColor(0, 0, 0, 64);
    } else {
        fg = dark ? QColor(255, 255, 255, 190) : QColor(0, 0, 0, 150);
        bg = dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12);
    }
    if (first) {
        m_fg = m_toFg = fg;
        m_bg = m_toBg = bg;
    } else if (fg != m_toFg || bg != m_toBg) {
        // Compared with the target rather than the shown colour, so repeating the same inputs
        // mid-blend does not restart it. The blend starts from what is shown now, which avoids a
        // jump when one interrupts another; these fields must be set before start().
        m_fromFg = m_fg;
        m_fromBg = m_bg;
        m_toFg = fg;
        m_toBg = bg;
        m_colors->stop();
        m_colors->start();
    }
    // The label affects sizeHint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Padding 12, icon 14, gap 4, text, padding 12: a 60 px label gives 102. paintEvent repeats these
// offsets and the font size, so change both together or the label may be cut off.
QSize DecorButton::sizeHint() const {
    QFont f = font();
    f.setPixelSize(TextScale::px(this, 11.5));
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    return {12 + 14 + 4 + textWidth + 12, std::max(28, QFontMetrics(f).height() + 12)};
}

// The hover tint is read from underMouse() while painting, so entering and leaving each need a
// repaint.
void DecorButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    update();
}

void DecorButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    update();
}

void DecorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor bg = m_bg;
    // Strengthens a local copy, leaving the blended m_bg untouched. Over a banner, alpha 64/255
    // (about 0.25) becomes about 0.40 on hover and 0.55 when pressed; the cap keeps it within the
    // valid range.
    if (underMouse() || isDown()) bg.setAlphaF(std::min(1.0f, bg.alphaF() * (isDown() ? 2.2f : 1.6f)));
    p.setPen(hasFocus() ? QPen(m_fg, 1.5) : Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, 16, 16);
    const int glyphX = 12;
    p.setFont(MaterialIcon::font(14));
    p.setPen(m_fg);
    p.drawText(QRectF(glyphX, 0, 14, height()), Qt::AlignCenter,
               MaterialIcon::glyph(QStringLiteral("palette")));
    QFont f = font();
    f.setPixelSize(TextScale::px(this, 11.5));
    p.setFont(f);
    p.drawText(QRectF(glyphX + 14 + 4, 0, width() - glyphX - 18 - 10, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kv::notes_home
