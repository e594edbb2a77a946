/*
 * Builds the sheet that edits the look of the notes home page: emblem, accent colour, backdrop,
 * banner picture and the title of the daily-note button. A choice is written to the decoration
 * provider, whose change signal queues a rebuild for a later turn of the event loop. The rebuild
 * then either runs stored restyle callbacks on the standing widgets or, when the set of rows or
 * their fixed content changed, lays out new ones. Tiles, swatches and chips paint themselves from
 * a blend value that setLook drives. Handlers that change a single value start from the provider's
 * current state, not from the one the sheet was built with.
 */
#include "plugins/markdown/home/markdown_home_decor_sheet.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/failure_bar.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/home/markdown_home_decor_views.h"
#include "plugins/markdown/markdown_daily_note_actions.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_provider.h"
#include "utils/file_failure_text.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/image_bytes_picker.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

namespace {

// Colours as 0xAARRGGBB, compared as whole numbers with the stored accent value. The position ties
// a swatch to its names in kSwatchNames and to the number in its object name, so both tables must
// be extended and reordered together.
constexpr quint32 kSwatches[] = {0xFFFF9800u, 0xFFE0A526u, 0xFF26A69Au,
                                 0xFF5C6BC0u, 0xFFEC6F8Eu, 0xFF7E8C9Au};
/// What a reader calls each swatch, in the order of `kSwatches`.
constexpr const char* kSwatchNames[][2] = {{"橙色", "Orange"}, {"琥珀色", "Amber"},  {"青绿色", "Teal"},
                                           {"靛蓝色", "Indigo"}, {"粉色", "Pink"}, {"石板灰", "Slate grey"}};
// The position gives the tile its number in the object name; what gets stored is the text itself.
const char* const kEmojis[] = {"🪐", "🌲", "🔥", "☕", "🌙", "📚", "🪶", "🍃", "✨", "🌊", "🗻", "🐚"};

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Blends the four channels in a straight line, alpha included: t = 0 gives a and t = 1 gives b. An
// alpha of 12 blended half way to 56 becomes 34, so a faint fill grows denser while it takes on
// colour.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Judged from the widget's own palette: lightness runs from 0 to 255, and a window colour in the
// lower half counts as dark.
bool darkOf(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

/// A selectable tile, swatch or chip whose look blends to its selection over 150 ms. Each row of
/// them is one choice: a reader hears them as radio buttons, the chosen one checked.
class SelectableButton : public QAbstractButton {
public:
    explicit SelectableButton(QWidget* parent)
        : QAbstractButton(parent), m_anim(new QVariantAnimation(this)) {
        ensureAccessibleRoles();
        setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        m_anim->setDuration(150);
        // The subclasses paint from m_t and not from m_selected, which is what makes a change of
        // selection appear as a blend.
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_t = v.toDouble();
            update();
        });
    }
    bool selected() const { return m_selected; }
    // Selection comes from outside through this call; the class does not toggle itself on a click.
    // Without animate the look jumps, as wanted for a button that has just been built; with it the
    // look blends, as wanted when the standing sheet restyles.
    void setLook(bool selected, QColor accent, bool dark, bool animate) {
        m_accent = accent;
        m_dark = dark;
        setProperty("selected", selected);
        setAccessibleChecked(this, selected);
        // An unchanged selection still needs a repaint, because the accent or the dark flag may be
        // new. A blend that is under way is left to finish.
        if (selected == m_selected) {
            update();
            return;
        }
        m_selected = selected;
        const double to = selected ? 1.0 : 0.0;
        if (!animate) {
            m_anim->stop();
            m_t = to;
            update();
            return;
        }
        m_anim->stop();
        // Starts from the value now on screen. A tile deselected while m_t is 0.5 fades from 0.5
        // to 0, so quick changes of choice do not make it flash to full first.
        m_anim->setStartValue(m_t);
        m_anim->setEndValue(to);
        m_anim->start();
    }

protected:
    bool m_selected = false;
    double m_t = 0; ///< 0 unselected … 1 selected
    QColor m_accent;
    bool m_dark = false;

private:
    QVariantAnimation* m_anim;
};

/// A 48 × 48 choice tile with a glyph or an emoji.
class ChoiceTile : public SelectableButton {
public:
    // With glyph set, the text is a symbol of the icon font and is painted in the accent colour;
    // without it, the text is drawn in the widget's own font, in black or white.
    ChoiceTile(const QString& text, bool glyph, QWidget* parent) : SelectableButton(parent), m_glyph(glyph) {
        setText(text);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half the 1.4 px pen, so the outline stays whole at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
        const QColor neutral = m_dark ? QColor(255, 255, 255, 12) : QColor(0, 0, 0, 9);
        p.setBrush(mix(neutral, withAlpha(m_accent, m_dark ? 0.22 : 0.14), m_t));
        QColor ring = withAlpha(m_accent, m_t);
        // Focus lifts the ring to an alpha of at least 0.6. An unselected tile that has the
        // keyboard thus shows a ring while its fill stays neutral.
        if (hasFocus()) ring = withAlpha(m_accent, std::max(0.6, m_t));
        p.setPen(QPen(ring, 1.4));
        p.drawRoundedRect(r, 12, 12);
        if (m_glyph) {
            p.setFont(MaterialIcon::font(22));
            p.setPen(m_accent);
        } else {
            QFont f = font();
            // The text scale is read while painting, so a repaint is enough to pick up a new one;
            // the tile itself stays at 48 px.
            f.setPixelSize(TextScale::px(this, 22));
            p.setFont(f);
            p.setPen(m_dark ? Qt::white : Qt::black);
        }
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_glyph;
};

/// A 30 px accent swatch: a ring and a check when selected.
class Swatch : public SelectableButton {
public:
    Swatch(QColor colour, const QString& name, QWidget* parent) : SelectableButton(parent), m_colour(colour) {
        setFixedSize(36, 36);
        // A swatch has no text, so its name is the one thing that tells a reader which colour it
        // is.
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The centre of the 36 px square is (18, 18) in floating point. QRect's own centre is
        // rounded to (17, 17) and would shift the disc and the ring.
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(c, 15, 15);
        const QColor ringColour = m_dark ? QColor(Qt::white) : QColor(0x1F, 0x1F, 0x22);
        // The 2 px pen on radius 16 covers 15 to 17 px from the centre: it begins where the disc
        // ends and stays 1 px inside the widget. Focus shows the ring at half strength or more,
        // even on an unselected swatch.
        if (m_t > 0 || hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(withAlpha(ringColour, hasFocus() ? std::max(0.5, m_t) : m_t), 2));
            p.drawEllipse(c, 16, 16);
        }
        if (m_t > 0) {
            p.setFont(MaterialIcon::font(18));
            p.setPen(withAlpha(Qt::white, m_t));
            p.drawText(rect(), Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("check")));
        }
    }

private:
    QColor m_colour;
};

/// A backdrop chip, tinted with the accent colour when selected; no check mark.
class BackdropChip : public SelectableButton {
public:
    BackdropChip(const QString& label, QWidget* parent) : SelectableButton(parent) {
        setText(label);
        setAccessibleName(label);
        // The scaled font is set on the chip itself, because sizeHint measures with it and
        // paintEvent draws with it; the two must agree or the label would not fit.
        QFont f = font();
        f.setPixelSize(TextScale::px(this, 13));
        setFont(f);
    }
    QSize sizeHint() const override {
        // Leaves 14 px on both sides of the label. The height is at least 32 and grows with the
        // font: a font height of 24 gives 38.
        return {fontMetrics().horizontalAdvance(text()) + 28, std::max(32, fontMetrics().height() + 14)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor neutral = m_dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
        p.setBrush(mix(neutral, withAlpha(m_accent, m_dark ? 0.25 : 0.16), m_t));
        const QColor outline = m_dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 26);
        // Focus replaces the outline with the full accent colour, whether or not the chip is
        // selected.
        p.setPen(QPen(hasFocus() ? m_accent : mix(outline, withAlpha(m_accent, 0.6), m_t), 1));
        p.drawRoundedRect(r, 8, 8);
        p.setPen(mix(m_dark ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 190), m_accent, m_t));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// A picture shown in a circle (the emblem) or a rounded rectangle (the banner).
class Thumbnail : public QWidget {
public:
    // The image must not be null, since painting divides by its width and height. The sheet passes
    // pictures from decodedPicture, which filters null images out.
    Thumbnail(const QImage& image, QSize size, double radius, QWidget* parent)
        : QWidget(parent), m_image(image), m_radius(radius) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        if (m_radius < 0)
            clip.addEllipse(QRectF(rect()));
        else
            clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setClipPath(clip);
        // The larger ratio makes the picture cover the widget, and the overflow is cut evenly from
        // the source. For 200 × 100 in 48 × 48 the ratios are 0.24 and 0.48, so a 100 × 100 part
        // starting at x = 50, y = 0 is shown.
        const double scale = std::max(double(width()) / m_image.width(), double(height()) / m_image.height());
        const QSizeF shown(width() / scale, height() / scale);
        p.drawImage(
            QRectF(rect()), m_image,
            QRectF(QPointF((m_image.width() - shown.width()) / 2, (m_image.height() - shown.height()) / 2),
                   shown));
    }

private:
    QImage m_image;
    double m_radius; ///< < 0: a circle
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    setScaledFont(l, 14, QFont::DemiBold);
    return l;
}

// Text that gives no bytes and bytes that are no image both end as nullopt, so callers have a
// single test for whether there is a picture to show.
std::optional<QImage> decodedPicture(MarkdownHomeDecorNotifier& store, const std::optional<QString>& base64) {
    const auto bytes = store.decodeMdHomeImage(base64);
    if (!bytes) return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

namespace notes_home {

DecorSheet::DecorSheet(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("markdown_home_decor_sheet"));
    ensureAccessibleRoles();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("markdown_home_decor_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only its controls are stops; they scroll themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    // The body and its layout last as long as the sheet. rebuildNow empties and refills this
    // layout and leaves the scroll area around it alone.
    m_body = new QWidget(scroll);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(20, 8, 20, 24);
    m_bodyLayout->setSpacing(12);
    scroll->setWidget(m_body);
    // Both signals lead to scheduleRebuild instead of rebuildNow, so that several changes in one
    // turn of the event loop cost one rebuild.
    connect(&container.read(markdownHomeDecorProvider), &Listenable::changed, this,
            &DecorSheet::scheduleRebuild);
    connect(&container.read(stringsProvider), &Listenable::changed, this, &DecorSheet::scheduleRebuild);
    // Built directly, so the rows are in place before the sheet is first shown.
    rebuildNow();
}

void DecorSheet::scheduleRebuild() {
    // The flag stays set until rebuildNow clears it. Changes that arrive meanwhile need no timer
    // of their own, because the queued rebuild reads the state at the time it runs.
    if (m_queued) return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        // A rebuildNow that ran in the meantime has cleared the flag and done the work, and the
        // timer then has nothing left to do.
        if (m_queued) rebuildNow();
    });
}

// Returns the picture as base64 text, or nullopt when the pick was cancelled, too large or failed.
// The last two are reported here, so callers simply stop. Base64 turns 3 bytes into 4 characters:
// a file of 3,000 bytes becomes 4,000 characters in the decoration.
std::optional<QString> DecorSheet::_pickImageBase64(bool zh) {
    // The sheet may be closed while the picker is open. Once the picker has returned, the sheet is
    // reached through this pointer alone, and a message appears only if the sheet still exists and
    // is visible.
    const QPointer<DecorSheet> mounted(this);
    try {
        const ImagePick pick = pickImageBytes(
            this, kMaxPictureBytes, m_container.read(workspaceProvider).state().value_or(QString()));
        switch (pick.outcome) {
        case ImagePick::Outcome::cancelled:
            return std::nullopt;
        case ImagePick::Outcome::tooLarge:
            if (mounted && mounted->isVisible())
                showRootFailureBar(pickText(zh, "图片过大，请选择 3MB 以内的图片", "Image too large (max 3MB)"));
            return std::nullopt;
        case ImagePick::Outcome::picked:
            return QString::fromLatin1(pick.bytes.toBase64());
        }
    } catch (const std::exception& e) {
        if (mounted && mounted->isVisible())
            showRootFailureBar(pickText(zh, "无法读取图片: ", "Failed to read image: ") +
                               personalErrorText(AppStrings(zh), e));
    }
    return std::nullopt;
}

void DecorSheet::rebuildNow() {
    m_queued = false;
    ProviderContainer* c = &m_container;
    const MarkdownHomeDecor decor = c->read(markdownHomeDecorProvider).state();
    const bool zh = c->read(stringsProvider).value().isZh();
    const bool dark = darkOf(this);
    const QColor accent = decor.accent();
    // Captures the container pointer and not the sheet or a local, so the copies held by click
    // handlers stay valid after this function returns, including those on a kind row kept from an
    // earlier rebuild. The state is read at the click, so the change goes on top of the latest
    // decoration and not on the snapshot above.
    auto update = [c](const MarkdownHomeDecor::Changes& changes) {
        const MarkdownHomeDecor current = c->read(markdownHomeDecorProvider).state();
        fireAndForget(c->read(markdownHomeDecorProvider).update(current.copyWith(changes)));
    };

    // Collects what decides which rows exist and what fixed text and pictures they hold. Another
    // accent, or going from zen to dots, leaves the key alone; going from zen to banner turns the
    // fourth part from 0 to 1 and forces new rows. A value used by the rows below must either be
    // part of this key or have a restyle callback, otherwise the sheet keeps showing the old one.
    const QString shapeKey =
        QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
            .arg(zh)
            .arg(dark)
            .arg(mdHomeEmblemKindName(decor.emblemKind))
            .arg(decor.backdrop == MdHomeBackdrop::banner)
            .arg(decor.emblemImage.value_or(QString()).size())
            .arg(decor.bannerImage.value_or(QString()).size())
            .arg(qHash(decor.emblemImage.value_or(QString())) ^ qHash(decor.bannerImage.value_or(QString())) ^
                 qHash(decor.dailyNoteButtonTitle.value_or(QStringLiteral("\x01"))));
    // On the first call there are no callbacks yet, so the rows are built whatever the key says.
    // Restyling in place keeps the widgets, and with them the keyboard focus and running blends.
    if (shapeKey == m_shapeKey && !m_restyle.empty()) {
        for (const auto& restyle : m_restyle)
            restyle(decor, true);
        return;
    }
    m_shapeKey = shapeKey;
    // The builders below register their callbacks anew. Without clearing, the kept kind row would
    // gather another set with each rebuild.
    m_restyle.clear();

    // The old rows go once the new ones stand: the control with the keyboard (the kind just
    // chosen, the emoji field) hands it to its new self first, so the focus never wanders off.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName =
        focused && m_body->isAncestorOf(focused) ? focused->objectName() : QString();
    // The row of kinds stays as it is (in the same language): choosing a kind by the arrows moves
    // the keyboard onto it, and a row made anew would take the keyboard a second time.
    QWidget* keptKinds = nullptr;
    // takeAt hands over the layout items but leaves their widgets alive as children of the body.
    // The old rows therefore still stand, outside the layout, until dropOldItems runs.
    QList<QLayoutItem*> oldItems;
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        QWidget* w = item->widget();
        if (w && !keptKinds && w->objectName() == QLatin1String("markdown_home_decor_kind") &&
            w->property("kvZh").toBool() == zh) {
            // Deletes the layout item and not the row, which is added again at its place further
            // down. The kvZh property records the language its labels were written in; after a
            // language change the row is made anew.
            keptKinds = w;
            delete item;
            continue;
        }
        oldItems << item;
    }
    // Hides the old widgets at once and leaves their deletion to the event loop. An item that is
    // neither widget nor layout, such as the closing stretch, is just deleted.
    const auto dropOldItems = [&oldItems] {
        for (QLayoutItem* item : std::as_const(oldItems)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            } else if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (QWidget* iw = inner->widget()) {
                        iw->hide();
                        iw->deleteLater();
                    }
                    delete inner;
                }
            }
            delete item;
        }
    };
    QWidget* body = m_body;
    auto* col = m_bodyLayout;

    // 1. Header
    auto* header = new QWidget(body);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(pickText(zh, "装扮你的书房", "Decorate your vault"), header);
    title->setObjectName(QStringLiteral("markdown_home_decor_title"));
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 18, QFont::Bold);
    headerRow->addWidget(title, 1);
    auto* reset = new QPushButton(MaterialIcon::icon(QStringLiteral("restart_alt"), accent, 18),
                                  pickText(zh, "恢复默认", "Reset"), header);
    reset->setObjectName(QStringLiteral("markdown_home_decor_reset_btn"));
    reset->setFlat(true);
    // The callbacks hold their widgets weakly and do nothing once these are gone. The second
    // argument says whether to blend; an icon has no blend, so it is ignored here.
    m_restyle.push_back([reset = QPointer<QPushButton>(reset)](const MarkdownHomeDecor& d, bool) {
        if (reset) reset->setIcon(MaterialIcon::icon(QStringLiteral("restart_alt"), d.accent(), 18));
    });
    connect(reset, &QPushButton::clicked, this,
            [c] { fireAndForget(c->read(markdownHomeDecorProvider).reset()); });
    headerRow->addWidget(reset);
    col->addWidget(header);

    // 2. Live preview
    auto* preview = new Emblem(64, body);
    preview->setObjectName(QStringLiteral("markdown_home_decor_preview"));
    // Here it only shows the choices below: a picture, not a button.
    preview->setProperty("kvAccessibleRole", int(QAccessible::Graphic));
    preview->setAccessibleName(pickText(zh, "预览", "Preview"));
    preview->setInputs(decor, dark, c->read(markdownHomeDecorProvider));
    preview->setFocusPolicy(Qt::NoFocus);
    preview->setCursor(Qt::ArrowCursor);
    // The dark flag can be captured by value: it is part of the shape key, so a change of it leads
    // to new rows and new callbacks.
    m_restyle.push_back([preview = QPointer<Emblem>(preview), dark, c](const MarkdownHomeDecor& d, bool) {
        if (preview) preview->setInputs(d, dark, c->read(markdownHomeDecorProvider));
    });
    col->addWidget(preview, 0, Qt::AlignHCenter);

    // 3. Emblem
    col->addWidget(sectionTitle(pickText(zh, "主视觉信物", "Emblem"), body));
    const std::pair<MdHomeEmblemKind, QString> kindLabels[] = {
        {MdHomeEmblemKind::icon, pickText(zh, "图标", "Icon")},
        {MdHomeEmblemKind::emoji, QStringLiteral("Emoji")},
        {MdHomeEmblemKind::image, pickText(zh, "图片", "Image")}};
    QWidget* kinds = keptKinds;
    if (!kinds) {
        kinds = new QWidget(body);
        kinds->setObjectName(QStringLiteral("markdown_home_decor_kind"));
        kinds->setProperty("kvZh", zh);
        auto* kindRow = new QHBoxLayout(kinds);
        kindRow->setContentsMargins(0, 0, 0, 0);
        kindRow->setSpacing(0);
        auto* kindGroup = new QButtonGroup(kinds);
        for (const auto& [kind, label] : kindLabels) {
            auto* b = new QPushButton(kinds);
            b->setObjectName(QStringLiteral("markdown_home_decor_kind_") + mdHomeEmblemKindName(kind));
            // One of three, moved over with the arrows: a reader hears radio buttons. (Set before
            // its text and checked state, whose changes make its interface.)
            b->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
            b->setText(label);
            b->setCheckable(true);
            kindGroup->addButton(b);
            kindRow->addWidget(b, 1);
            // Connected to clicked, which setChecked does not emit. Showing the stored kind below
            // therefore does not write it back to the provider.
            connect(b, &QPushButton::clicked, this, [update, kind] { update({.emblemKind = kind}); });
        }
        kindGroup->setExclusive(true);
        makeSingleChoice(kindGroup->buttons());
    }
    for (const auto& [kind, label] : kindLabels) {
        // Finds the button by name, so the same loop serves a new row and a kept one. The names
        // come from the same list of kinds that the row was built from.
        auto* b = kinds->findChild<QPushButton*>(QStringLiteral("markdown_home_decor_kind_") +
                                                 mdHomeEmblemKindName(kind));
        // The group is exclusive. Going from icon to emoji, unchecking the icon button is ignored
        // while it is the checked one; checking the emoji button then unchecks it. Going the other
        // way works too, so the order of the loop does not matter.
        b->setChecked(decor.emblemKind == kind);
        m_restyle.push_back([b = QPointer<QPushButton>(b), kind](const MarkdownHomeDecor& d, bool) {
            if (b) b->setChecked(d.emblemKind == kind);
        });
    }
    // The chosen kind stands out in the accent colour (the application's look gives checked push
    // buttons no face of their own).
    const auto kindLook = [](const QColor& accent) {
        // An accent of 0xFFFF9800 gives a background of rgba(255,152,0,0.16) and the text colour
        // #ff9800.
        return QStringLiteral("QPushButton{border-radius:8px;padding:6px 0;}"
                              "QPushButton:checked{background:rgba(%1,%2,%3,0.16);color:%4;font-weight:600;}")
            .arg(QString::number(accent.red()), QString::number(accent.green()),
                 QString::number(accent.blue()), accent.name());
    };
    kinds->setStyleSheet(kindLook(decor.accent()));
    m_restyle.push_back([kinds = QPointer<QWidget>(kinds), kindLook](const MarkdownHomeDecor& d, bool) {
        if (kinds) kinds->setStyleSheet(kindLook(d.accent()));
    });
    col->addWidget(kinds);

    // Icon and emoji share the tile layout; the remaining kind, image, gets the picture row
    // instead. The kind is part of the shape key, so switching it always comes through here and
    // not through the callbacks.
    if (decor.emblemKind == MdHomeEmblemKind::icon || decor.emblemKind == MdHomeEmblemKind::emoji) {
        auto* tiles = new QWidget(body);
        tiles->setObjectName(QStringLiteral("markdown_home_decor_tiles"));
        auto* flow = new FlowLayout(tiles, 8, 8);
        flow->setRowsLeftAligned(true);
        flow->setContentsMargins(0, 0, 0, 0);
        QList<QAbstractButton*> tileButtons;
        if (decor.emblemKind == MdHomeEmblemKind::icon) {
            const MdHomeIconEntry* table = mdHomeIconTable();
            for (int i = 0; i < kMdHomeIconCount; ++i) {
                // The key is what the decoration stores and what names the tile; the material name
                // from the same entry only selects the glyph to draw.
                const QString key = QString::fromLatin1(table[i].key);
                auto* tile = new ChoiceTile(MaterialIcon::glyph(QString::fromLatin1(table[i].materialName)),
                                            true, tiles);
                tile->setObjectName(QStringLiteral("markdown_home_decor_icon_") + key);
                tile->setAccessibleName(key);
                // A tile starts in its final look. Blending here would replay the selection
                // whenever the rows are rebuilt; the callback below blends if it is asked to.
                tile->setLook(decor.iconKey == key, accent, dark, false);
                m_restyle.push_back(
                    [tile = QPointer<ChoiceTile>(tile), key, dark](const MarkdownHomeDecor& d, bool a) {
                        if (tile) tile->setLook(d.iconKey == key, d.accent(), dark, a);
                    });
                connect(tile, &QAbstractButton::clicked, this, [update, key] { update({.iconKey = key}); });
                flow->addWidget(tile);
                tileButtons << tile;
            }
        } else {
            int i = 0;
            for (const char* e : kEmojis) {
                const QString emoji = QString::fromUtf8(e);
                auto* tile = new ChoiceTile(emoji, false, tiles);
                tile->setObjectName(QStringLiteral("markdown_home_decor_emoji_%1").arg(i++));
                tile->setAccessibleName(emoji);
                // An emoji typed into the field below that is not in the list matches no tile, so
                // none of them is shown as selected.
                tile->setLook(decor.emoji == emoji, accent, dark, false);
                m_restyle.push_back(
                    [tile = QPointer<ChoiceTile>(tile), emoji, dark](const MarkdownHomeDecor& d, bool a) {
                        if (tile) tile->setLook(d.emoji == emoji, d.accent(), dark, a);
                    });
                connect(tile, &QAbstractButton::clicked, this, [update, emoji] { update({.emoji = emoji}); });
                flow->addWidget(tile);
                tileButtons << tile;
            }
        }
        makeSingleChoice(tileButtons);
        col->addWidget(tiles);
        if (decor.emblemKind == MdHomeEmblemKind::emoji) {
            // Starts from m_emojiText, which the handler below keeps current, so text typed but
            // not yet confirmed survives a rebuild that replaces the field.
            auto* field = new QLineEdit(m_emojiText, body);
            field->setObjectName(QStringLiteral("markdown_home_decor_emoji_input"));
            field->setFixedWidth(200);
            // The limit counts UTF-16 units and not visible characters: 🪐 takes two, so two of
            // them fill the field.
            field->setMaxLength(4);
            field->setPlaceholderText(pickText(zh, "或输入任意 Emoji / 字符", "Or type any emoji / char"));
            connect(field, &QLineEdit::textChanged, this,
                    [this](const QString& text) { m_emojiText = text; });
            // Typing alone does not change the decoration; Return stores the trimmed text, and
            // blank input is ignored. The plain pointer to the field is enough, because the
            // connection ends when the field is deleted.
            connect(field, &QLineEdit::returnPressed, this, [update, field] {
                const QString text = js::trim(field->text());
                if (!text.isEmpty()) update({.emoji = text});
            });
            col->addWidget(field);
        }
    } else {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("markdown_home_decor_image_row"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        // The result decides three things: whether there is a thumbnail, whether the button says
        // replace or choose, and whether there is a remove button.
        const std::optional<QImage> picture = decodedPicture(m_container.read(markdownHomeDecorProvider), decor.emblemImage);
        if (picture) {
            // The negative radius asks for a circle.
            auto* thumb = new Thumbnail(*picture, QSize(48, 48), -1, row);
            thumb->setObjectName(QStringLiteral("markdown_home_decor_emblem_thumb"));
            h->addWidget(thumb);
        }
        auto* choose = new QPushButton(
            MaterialIcon::icon(QStringLiteral("image"), accent, 18),
            picture ? pickText(zh, "更换图片", "Replace") : pickText(zh, "选择图片", "Choose image"), row);
        choose->setObjectName(QStringLiteral("markdown_home_decor_emblem_pick_btn"));
        m_restyle.push_back([choose = QPointer<QPushButton>(choose)](const MarkdownHomeDecor& d, bool) {
            if (choose) choose->setIcon(MaterialIcon::icon(QStringLiteral("image"), d.accent(), 18));
        });
        const QPointer<DecorSheet> self(this);
        // The sheet can go away while the picker is open. What follows the pick therefore works on
        // the container and does not touch the sheet.
        connect(choose, &QPushButton::clicked, this, [self, c, zh] {
            if (!self) return;
            const std::optional<QString> base64 = self->_pickImageBase64(zh);
            if (!base64) return;
            // The decoration may have changed while the dialog was open: apply to the current one.
            const MarkdownHomeDecor current = c->read(markdownHomeDecorProvider).state();
            // Sets the kind together with the picture, so the chosen picture becomes the emblem
            // even if another kind was selected in the meantime.
            fireAndForget(c->read(markdownHomeDecorProvider)
                              .update(current.copyWith(
                                  {.emblemKind = MdHomeEmblemKind::image, .emblemImage = *base64})));
        });
        h->addWidget(choose);
        if (picture) {
            auto* remove = new QPushButton(pickText(zh, "移除", "Remove"), row);
            remove->setObjectName(QStringLiteral("markdown_home_decor_emblem_remove_btn"));
            remove->setFlat(true);
            // The kind is not changed, so the image row comes back after the rebuild, then without
            // thumbnail and remove button.
            connect(remove, &QPushButton::clicked, this, [update] { update({.clearEmblemImage = true}); });
            h->addWidget(remove);
        }
        h->addStretch(1);
        col->addWidget(row);
    }

    // 4. Accent
    col->addWidget(sectionTitle(pickText(zh, "主题色", "Accent"), body));
    auto* swatches = new QWidget(body);
    swatches->setObjectName(QStringLiteral("markdown_home_decor_swatches"));
    auto* swatchFlow = new FlowLayout(swatches, 8, 8);
    swatchFlow->setRowsLeftAligned(true);
    swatchFlow->setContentsMargins(0, 0, 0, 0);
    int si = 0;
    QList<QAbstractButton*> swatchButtons;
    for (quint32 argb : kSwatches) {
        // Reads the names before si is raised in the object name below; swapping the two would
        // pair a colour with its neighbour's name.
        const QString name = pickText(zh, kSwatchNames[si][0], kSwatchNames[si][1]);
        // fromRgba keeps the alpha byte, which the QColor constructor for a plain QRgb value
        // ignores.
        auto* s = new Swatch(QColor::fromRgba(argb), name, swatches);
        s->setObjectName(QStringLiteral("markdown_home_decor_swatch_%1").arg(si++));
        // Selection compares the stored number, so an accent that is none of these colours leaves
        // the whole row unselected. The accent passed along is not painted by a swatch, which has
        // its own colour.
        s->setLook(decor.accentValue == argb, accent, dark, false);
        m_restyle.push_back([s = QPointer<Swatch>(s), argb, dark](const MarkdownHomeDecor& d, bool a) {
            if (s) s->setLook(d.accentValue == argb, d.accent(), dark, a);
        });
        connect(s, &QAbstractButton::clicked, this, [update, argb] { update({.accentValue = argb}); });
        swatchFlow->addWidget(s);
        swatchButtons << s;
    }
    makeSingleChoice(swatchButtons);
    col->addWidget(swatches);

    // 5. Backdrop
    col->addWidget(sectionTitle(pickText(zh, "留白氛围", "Backdrop"), body));
    auto* chips = new QWidget(body);
    chips->setObjectName(QStringLiteral("markdown_home_decor_backdrops"));
    auto* chipFlow = new FlowLayout(chips, 8, 8);
    chipFlow->setRowsLeftAligned(true);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    const std::pair<MdHomeBackdrop, QString> backdrops[] = {
        {MdHomeBackdrop::zen, pickText(zh, "纯粹留白", "Zen")},
        {MdHomeBackdrop::aura, pickText(zh, "澜晶微光", "Vessa Aura")},
        {MdHomeBackdrop::dots, pickText(zh, "手账点阵", "Dot Grid")},
        {MdHomeBackdrop::stardust, pickText(zh, "星空微尘", "Stardust")},
        {MdHomeBackdrop::banner, pickText(zh, "横幅画卷", "Banner")}};
    QList<QAbstractButton*> backdropButtons;
    for (const auto& [backdrop, label] : backdrops) {
        auto* chip = new BackdropChip(label, chips);
        chip->setObjectName(QStringLiteral("markdown_home_decor_backdrop_") + mdHomeBackdropName(backdrop));
        chip->setLook(decor.backdrop == backdrop, accent, dark, false);
        // Going from zen to dots keeps the shape key, so one chip fades out while the other fades
        // in. Going to or from banner rebuilds the row, and the new chips show the selection at
        // once.
        m_restyle.push_back(
            [chip = QPointer<BackdropChip>(chip), b = backdrop, dark](const MarkdownHomeDecor& d, bool a) {
                if (chip) chip->setLook(d.backdrop == b, d.accent(), dark, a);
            });
        connect(chip, &QAbstractButton::clicked, this, [update, b = backdrop] { update({.backdrop = b}); });
        chipFlow->addWidget(chip);
        backdropButtons << chip;
    }
    makeSingleChoice(backdropButtons);
    col->addWidget(chips);

    // 6. Banner picture
    if (decor.backdrop == MdHomeBackdrop::banner) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("markdown_home_decor_banner_row"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        const std::optional<QImage> banner = decodedPicture(m_container.read(markdownHomeDecorProvider), decor.bannerImage);
        if (banner) {
            // The picture is cropped to a 2:1 shape. A banner of 400 × 100 gives the ratios 0.24
            // and 0.48, so the 200 × 100 part from x = 100 is shown.
            auto* thumb = new Thumbnail(*banner, QSize(96, 48), 8, row);
            thumb->setObjectName(QStringLiteral("markdown_home_decor_banner_thumb"));
            h->addWidget(thumb);
        }
        auto* choose = new QPushButton(MaterialIcon::icon(QStringLiteral("panorama"), accent, 18),
                                       banner ? pickText(zh, "更换横幅", "Replace")
                                              : pickText(zh, "选择横幅图片", "Choose banner"),
                                       row);
        choose->setObjectName(QStringLiteral("markdown_home_decor_banner_pick_btn"));
        m_restyle.push_back([choose = QPointer<QPushButton>(choose)](const MarkdownHomeDecor& d, bool) {
            if (choose) choose->setIcon(MaterialIcon::icon(QStringLiteral("panorama"), d.accent(), 18));
        });
        const QPointer<DecorSheet> self(this);
        connect(choose, &QPushButton::clicked, this, [self, c, zh] {
            if (!self) return;
            const std::optional<QString> base64 = self->_pickImageBase64(zh);
            if (!base64) return;
            // Read after the picker has closed, so changes made meanwhile are kept. Unlike the
            // emblem's handler, this one sets the picture alone and leaves the choice of backdrop
            // as it is.
            const MarkdownHomeDecor current = c->read(markdownHomeDecorProvider).state();
            fireAndForget(
                c->read(markdownHomeDecorProvider).update(current.copyWith({.bannerImage = *base64})));
        });
        h->addWidget(choose);
        if (banner) {
            auto* remove = new QPushButton(pickText(zh, "移除", "Remove"), row);
            remove->setObjectName(QStringLiteral("markdown_home_decor_banner_remove_btn"));
            remove->setFlat(true);
            connect(remove, &QPushButton::clicked, this, [update] { update({.clearBannerImage = true}); });
            h->addWidget(remove);
        }
        h->addStretch(1);
        col->addWidget(row);
    }

    // 7. The daily-note pill's label
    col->addWidget(sectionTitle(pickText(zh, "自定义文档命名", "Custom Note Title"), body));
    auto* titleRow = new QWidget(body);
    titleRow->setObjectName(QStringLiteral("markdown_home_decor_daily_row"));
    auto* tr = new QHBoxLayout(titleRow);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(10);
    auto* icon = new QLabel(titleRow);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("edit_note"), accent, 22, devicePixelRatioF()));
    // Asks the label for its pixel ratio again, since the sheet may have moved to a screen with
    // another one since it was built.
    m_restyle.push_back([icon = QPointer<QLabel>(icon)](const MarkdownHomeDecor& d, bool) {
        if (icon)
            icon->setPixmap(
                MaterialIcon::pixmap(QStringLiteral("edit_note"), d.accent(), 22, icon->devicePixelRatioF()));
    });
    tr->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // An unset title and an empty one both show the default text. The title enters the shape key
    // through its hash, so a new title builds a new row and needs no callback.
    const QString buttonTitle = decor.dailyNoteButtonTitle && !decor.dailyNoteButtonTitle->isEmpty()
                                    ? *decor.dailyNoteButtonTitle
                                    : pickText(zh, "今日随笔 (默认)", "Daily Note (Default)");
    auto* rowTitle = new QLabel(buttonTitle, titleRow);
    rowTitle->setObjectName(QStringLiteral("markdown_home_decor_daily_title"));
    rowTitle->setTextFormat(Qt::PlainText);
    auto* rowSub = new QLabel(pickText(zh, "点击自定义按钮名称（长按主页胶囊亦可修改）",
                                       "Tap to customize pill title (or long press on home page)"),
                              titleRow);
    rowSub->setTextFormat(Qt::PlainText);
    rowSub->setWordWrap(true);
    setScaledFont(rowSub, 12);
    texts->addWidget(rowTitle);
    texts->addWidget(rowSub);
    tr->addLayout(texts, 1);
    auto* edit = new QPushButton(pickText(zh, "修改", "Edit"), titleRow);
    edit->setObjectName(QStringLiteral("markdown_home_decor_daily_edit_btn"));
    edit->setFlat(true);
    const QPointer<DecorSheet> self(this);
    connect(edit, &QPushButton::clicked, this, [self, c] {
        // The decoration as it is now: the sheet may have restyled in place since it was built.
        if (self)
            fireAndForget(
                showEditDailyNoteButtonDialog(self, *c, c->read(markdownHomeDecorProvider).state()));
    });
    tr->addWidget(edit);
    col->addWidget(titleRow);

    // 8. Closing hint
    auto* hint = new QLabel(pickText(zh, "提示：点击主页上的书房名称与箴言可直接修改。",
                                     "Tip: tap the vault name or motto on the home page to edit."),
                            body);
    hint->setObjectName(QStringLiteral("markdown_home_decor_hint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    setScaledFont(hint, 12);
    QPalette pal = hint->palette();
    // A label paints its text in the WindowText colour. The half-transparent shade depends on the
    // dark flag alone, so no restyle callback is needed.
    pal.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 130) : QColor(0, 0, 0, 120));
    hint->setPalette(pal);
    col->addWidget(hint);
    // Takes up spare height at the bottom, so the rows stay together at the top when the sheet is
    // taller than its content.
    col->addStretch(1);

    if (!focusedName.isEmpty()) {
        QWidget* again = nullptr;
        // Walks the layout, which now holds the new rows and the kept one. A search from the body
        // could find the old control of the same name, which remains its child until dropOldItems.
        // The stretch has no widget and is skipped.
        for (int i = 0; i < col->count() && !again; ++i) {
            QWidget* w = col->itemAt(i)->widget();
            if (!w) continue;
            again = w->objectName() == focusedName ? w : w->findChild<QWidget*>(focusedName);
            if (again) w->show(); // shown now, not on the next turn, so it can take the keyboard
        }
        // A control that no longer exists, such as the emoji field after a switch to icons, leaves
        // again null, and a sheet that is not visible fails the second test. In both cases the
        // focus is not set here.
        if (again && again->isVisible()) again->setFocus(Qt::OtherFocusReason);
    }
    // Has to come after the focus has moved: hiding a control that still has the keyboard makes Qt
    // pass the focus on to another widget.
    dropOldItems();
}

} // namespace notes_home

QCoro::Task<> showMarkdownHomeDecorSheet(QWidget* context, ProviderContainer& container) {
    // Created without a parent and then handed to showModal. The sheet keeps a reference to the
    // container, which therefore has to outlive it.
    auto* sheet = new notes_home::DecorSheet(container);
    co_await BottomSheet::showModal(context, sheet, 0.82);
}

} // namespace kv
