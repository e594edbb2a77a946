#pragma once

#include "providers/markdown_home_decor_provider.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace kv::notes_home {

/// The notes home header's background, drawn from the decoration: nothing (zen), the aura glow,
/// the dot grid, the stardust sky, or the banner picture cover-cropped under a shade that melts it
/// into the page (the accent gradient when there is no picture).
class Backdrop : public QWidget {
    Q_OBJECT
public:
    explicit Backdrop(QWidget* parent = nullptr);
    /// `banner`: the banner picture's bytes, empty for none.
    void setInputs(const MarkdownHomeDecor& decor, bool dark, const QColor& page, const QByteArray& banner);
    /// The banner backdrop with a picture that decodes: the header lies on a banner.
    bool showsBanner() const { return m_backdrop == MdHomeBackdrop::banner && !m_bannerImage.isNull(); }
    /// Draws the backdrop of an area of `size` (what paintEvent does; images for tests).
    void paintBackdrop(QPainter& painter, const QSizeF& size) const;
    /// The banner picture decoded, when one is drawn.
    const QImage& bannerImage() const { return m_bannerImage; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MdHomeBackdrop m_backdrop = MdHomeBackdrop::aura;
    QColor m_accent;
    bool m_dark = false;
    QColor m_page;
    QByteArray m_bannerBytes;
    QImage m_bannerImage;
};

/// The circular emblem: the decoration's picture clipped to the circle, its emoji, or its glyph in
/// the accent colour, on a faint accent fill with a thin ring and a soft glow.
class Emblem : public QAbstractButton {
    Q_OBJECT
public:
    Emblem(int diameter, QWidget* parent = nullptr);
    /// `store` decodes (and remembers) the decoration's picture.
    void setInputs(const MarkdownHomeDecor& decor, bool dark, MarkdownHomeDecorNotifier& store);
    /// What the emblem shows.
    enum class Content { picture, emoji, glyph };
    Content content() const { return m_content; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_diameter;
    Content m_content = Content::glyph;
    QString m_text; ///< the emoji or the glyph
    QColor m_accent;
    bool m_dark = false;
    QByteArray m_pictureBytes;
    QImage m_picture; ///< kept while a new picture is not decodable yet
};

/// The small "Decorate" pill at the header's top right.
class DecorButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DecorButton(QWidget* parent = nullptr);
    void setInputs(bool dark, bool onBanner, const QString& label);
    bool onBanner() const { return m_onBanner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool m_dark = false;
    bool m_onBanner = false;
    QVariantAnimation* m_colors; ///< blends the old look into the new over 200 ms
    QColor m_fg, m_bg, m_fromFg, m_fromBg, m_toFg, m_toBg;
};

} // namespace kv::notes_home
