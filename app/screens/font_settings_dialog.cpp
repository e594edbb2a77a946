/*
 * Lets the person choose text size, accent colour and font, and shows the result in a preview
 * line. Control flows in a circle: a tap only writes to the font settings provider, the provider's
 * change calls refresh(), and refresh() sets the segments, swatches and cards from the stored
 * state. The controls therefore do not decide their own checked state, and a change made elsewhere
 * shows up here as well. applyColors() is the separate path for theme changes. Swatches, cards and
 * size segments are matched to their options by index, so the option lists must keep one order.
 */
#include "screens/font_settings_dialog.h"

#include "core/app_strings.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/dialogs.h"
#include "providers/font_settings_provider.h"
#include "providers/strings_provider.h"
#include "screens/settings_dialog_parts.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/segmented_control.h"
#include "widgets/single_choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace kv {

namespace {
namespace parts = settings_dialog;

constexpr int kContentWidth = 440;
constexpr int kSwatchDiameter = 38;
constexpr double kRingWidth = 2.5;
// The sizes lie 0.15 apart, so a tolerance below half of that, 0.075, lets a scale match at most
// one of them.
constexpr double kScaleTolerance = 0.05;
constexpr double kOptionNamePx = 13;
constexpr double kPreviewPx = 13;

const QColor kLicenseGreen(0x2E, 0x9D, 0x4F);
} // namespace

/// One round accent colour; the chosen one has a ring and a check mark.
class FontSettingsDialog::AccentSwatch : public QAbstractButton {
public:
    // The widget is 6 wider than the circle, which leaves a margin of 3 on each side (3 + 38 + 3 =
    // 44) for the focus outline.
    AccentSwatch(const AccentColorOption& option, QWidget* parent)
        : QAbstractButton(parent), m_color(option.color) {
        setObjectName("font_accent_" + option.id);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kSwatchDiameter + 6, kSwatchDiameter + 6);
        // The chosen colour reads as checked; only the dialog changes that.
        setCheckable(true);
    }
    // The way to change the chosen look: it keeps the painted ring, the property and the checked
    // state in step. Calling it with the current value does nothing, so a refresh that leaves the
    // accent alone causes no repaint and no announcement.
    void setRinged(bool ringed) {
        if (ringed == m_ringed) return;
        m_ringed = ringed;
        setProperty("selected", ringed);
        // Quietly while the dialog is built; a colour chosen in view is heard.
        setButtonChecked(this, ringed);
        update();
    }
    bool ringed() const { return m_ringed; }

protected:
    // A checkable button normally flips its state on a click. Doing nothing here leaves the state
    // to setRinged(), while clicked() is still emitted and reaches the settings.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(3, 3, kSwatchDiameter, kSwatchDiameter);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(circle);
        if (m_ringed) {
            // The ring contrasts with the theme rather than with the swatch: white in dark
            // windows, near black in light ones.
            const QColor ring = windowIsDark(this) ? QColor(Qt::white) : QColor(0x1C, 0x1C, 0x1E);
            p.setPen(QPen(ring, kRingWidth));
            p.setBrush(Qt::NoBrush);
            // A pen paints half its width on either side of the path. Moving the path in by 1.25
            // keeps the 2.5 wide ring within the coloured circle.
            const double inset = kRingWidth / 2;
            p.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
            const int mark = 20;
            // The circle's centre is at 3 + 19 = 22, so the 20 wide mark covers 12 to 32 in both
            // directions. The pixmap is asked for at the screen's pixel ratio to stay sharp on
            // dense displays.
            p.drawPixmap(
                QRect(int(circle.center().x()) - mark / 2, int(circle.center().y()) - mark / 2, mark, mark),
                MaterialIcon::pixmap(QStringLiteral("check"), Qt::white, mark, devicePixelRatioF()));
        }
        // Drawn along the widget's edge, outside the circle, so focus and choice can be told apart
        // when both are on one swatch. The inset of 0.75 is half the pen width and keeps the line
        // from being clipped.
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1.5, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }

private:
    QColor m_color;
    bool m_ringed = false;
};

namespace {

/// A label that keeps the font it is given. The application style sheet puts back the font a
/// label had when it was first polished whenever it polishes the label again (the dialog becoming
/// a card of its window, a theme switch), which would draw a font's name in the plain body font.
class PinnedFontLabel : public QLabel {
public:
    using QLabel::QLabel;
    // m_font is stored before setFont(), because setFont() triggers changeEvent() at once. In the
    // other order the handler would still see the previous font as the pinned one and put it back.
    void pinFont(const QFont& font) {
        m_font = font;
        setFont(font);
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // Restoring the font raises another FontChange. By then the fonts are equal and the
        // comparison ends the recursion.
        if (event->type() == QEvent::FontChange && m_font && !(font() == *m_font)) {
            const QFont pinned = *m_font;
            setFont(pinned);
        }
    }

private:
    // Empty until pinFont() is first called; up to then the label follows font changes like an
    // ordinary one.
    std::optional<QFont> m_font;
};

} // namespace

/// One font choice: a radio button, the name in the font itself, the licence and the description.
/// A tap anywhere on the card chooses it.
class FontSettingsDialog::FontCard : public QFrame {
public:
    // The option is copied into the card, as showState() needs its names and families long after
    // construction. Name, font and checked state are left open here, so the card is complete only
    // after the first showState().
    FontCard(const FontOption& option, std::function<void()> choose, QWidget* parent)
        : QFrame(parent), m_option(option), m_choose(std::move(choose)) {
        setObjectName("font_option_" + option.id);
        setCursor(Qt::PointingHandCursor);
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 14, 12);
        row->setSpacing(10);
        m_radio = new QRadioButton(this);
        m_radio->setObjectName("font_option_radio_" + option.id);
        // Each radio has its own card as parent, so Qt's exclusion among siblings could not link
        // them anyway. Which one is checked comes from showState().
        m_radio->setAutoExclusive(false);
        // The fonts are one choice: heard as radio buttons, not as the check boxes Qt makes of a
        // button that is not auto-exclusive.
        ensureAccessibleRoles();
        m_radio->setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
        m_radio->setFocusPolicy(Qt::StrongFocus);
        connect(m_radio, &QRadioButton::clicked, this, [this] {
            // The choice is made first and m_selected read afterwards, so a refresh that runs
            // during the call is already taken into account.
            m_choose();
            // A click on the chosen option's radio would uncheck it; it stays the choice.
            m_radio->setChecked(m_selected);
        });
        row->addWidget(m_radio, 0, Qt::AlignTop);
        auto texts = new QVBoxLayout();
        texts->setSpacing(6);
        auto head = new QHBoxLayout();
        head->setSpacing(8);
        m_name = new PinnedFontLabel(this);
        m_name->setObjectName("font_option_name_" + option.id);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setWordWrap(true);
        head->addWidget(m_name, 1);
        m_license = parts::badge(this, "font_option_license_" + option.id);
        m_license->setText(option.license);
        head->addWidget(m_license, 0, Qt::AlignTop);
        texts->addLayout(head);
        m_description = parts::text(this, "font_option_description_" + option.id, 12);
        m_description->setText(option.description);
        m_description->setWordWrap(true);
        m_description->setProperty("kvColor", "onSurfaceVariant");
        texts->addWidget(m_description);
        row->addLayout(texts, 1);
    }

    // Brings the card in line with the settings, and is called for all cards on every refresh, so
    // the card that lost the choice is unchecked in the same pass. The name is written in the
    // option's own font at the current text scale, which makes each card a sample of its font.
    void showState(const AppStrings& s, bool selected, double textScale) {
        m_selected = selected;
        setButtonChecked(m_radio, selected);
        const QString name = s.isZh() ? m_option.nameZh : m_option.nameEn;
        m_name->setText(name);
        m_radio->setAccessibleName(name);
        QFont f = optionFont(m_option, TextScale::px(kOptionNamePx, textScale));
        f.setBold(true);
        // Pinned rather than just set, so that a later polish by the style sheet does not undo it.
        m_name->pinFont(f);
        // The green is a constant and does not come from the palette, so the badge needs no part
        // in applyColors().
        parts::styleBadge(m_license, kLicenseGreen, withOpacity(kLicenseGreen, 0.12));
        // The border and fill are painted from m_selected, which no child widget's update would
        // redraw.
        update();
    }
    QRadioButton* radio() const { return m_radio; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the card cancels the tap, as with a button. The labels let mouse
        // events through to the card, while the radio handles its own clicks, so one tap does not
        // choose twice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_choose();
        QFrame::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::Highlight);
        const QColor text = palette().color(QPalette::WindowText);
        // The chosen card gets a thicker line, and the inset below follows that width, so neither
        // border is cut off at the card's edge.
        const double width = m_selected ? 1.5 : 0.5;
        p.setPen(QPen(m_selected ? primary : withOpacity(text, 0.25), width));
        p.setBrush(m_selected ? withOpacity(primary, 0.08) : Qt::transparent);
        const double inset = width / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
    }

private:
    FontOption m_option;
    std::function<void()> m_choose;
    QRadioButton* m_radio = nullptr;
    PinnedFontLabel* m_name = nullptr;
    QLabel* m_license = nullptr;
    QLabel* m_description = nullptr;
    bool m_selected = false;
};

// The position in this list is also the value of the size segment, so its order must match the
// labels and keys in refresh().
const QList<double>& FontSettingsDialog::textScales() {
    static const QList<double> scales = {0.85, 1.0, 1.15, 1.3};
    return scales;
}

// Compares with a tolerance because a stored scale need not be exactly one of the offered values.
// For example 1.04 is 0.04 from 1.0 and gives index 1, while 1.07 is 0.07 from 1.0 and 0.08 from
// 1.15, so the result is -1 and no size is marked.
int FontSettingsDialog::selectedScaleIndex(double scale) {
    const QList<double>& scales = textScales();
    for (int i = 0; i < int(scales.size()); ++i)
        if (std::abs(scale - scales[i]) < kScaleTolerance) return i;
    return -1;
}

// An option with an empty family keeps the default families of ThemeData; otherwise its own family
// comes first and its fallbacks follow for characters it lacks. The pixel size is set last, so
// `px` decides the size whatever the base font brought along.
QFont FontSettingsDialog::optionFont(const FontOption& option, int px) {
    ThemeData families;
    if (!option.family.isEmpty())
        families.fontFamilies = QStringList{option.family} + option.fallbackFamilies;
    QFont f = families.font(QFontDatabase::systemFont(QFontDatabase::GeneralFont), 1.0);
    f.setPixelSize(px);
    return f;
}

// Builds the widgets without their language-dependent texts, then lets refresh() fill them and
// applyColors() tint them. `container` is kept by reference by the dialog and must outlive it.
FontSettingsDialog::FontSettingsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    setObjectName("font_settings_dialog");
    auto root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 12);
    root->setSpacing(12);
    auto title = parts::titleRow(this, QStringLiteral("font_settings_title"));
    m_titleIcon = title.icon;
    m_title = title.title;
    root->addLayout(title.row);

    auto content = new QWidget();
    content->setObjectName("font_settings_content");
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 4);
    column->setSpacing(12);
    const auto addDivider = [&] {
        auto line = parts::divider(content);
        m_dividers << line;
        column->addWidget(line);
    };

    // Text size: laid out at fixed pixel sizes, so it looks the same at every scale.
    m_sizeLabel = parts::text(content, QStringLiteral("font_size_title"), 14, QFont::DemiBold);
    column->addWidget(m_sizeLabel);
    m_sizes = new SegmentedControl(content);
    m_sizes->setObjectName("font_size_control");
    m_sizes->setLabelsFollowTextScale(false);
    m_sizes->setSelectedValue(-1);
    connect(m_sizes, &SegmentedControl::segmentTapped, this, [this](int index) {
        // The index is used directly on the list below, so a value outside it has to be dropped
        // first.
        if (index < 0 || index >= int(textScales().size())) return;
        m_container.read(fontSettingsProvider).setTextScale(textScales()[index]);
    });
    column->addWidget(m_sizes);
    addDivider();
    m_preview = new QLabel(content);
    m_preview->setObjectName("font_preview");
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    m_preview->setMargin(12);
    column->addWidget(m_preview);
    addDivider();

    // Accent colour: six swatches spread over one row.
    m_accentLabel = parts::text(content, QStringLiteral("font_accent_title"), 14, QFont::DemiBold);
    column->addWidget(m_accentLabel);
    auto swatches = new QHBoxLayout();
    swatches->setSpacing(0);
    for (const AccentColorOption& option : AccentColorOption::all()) {
        auto swatch = new AccentSwatch(option, content);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, id = option.id] { m_container.read(fontSettingsProvider).setAccentColorId(id); });
        // Stretch goes between swatches only, not before the first, so the row starts and ends
        // flush with the content.
        if (!m_swatches.isEmpty()) swatches->addStretch(1);
        swatches->addWidget(swatch);
        m_swatches << swatch;
    }
    makeSingleChoice(m_swatches);
    column->addLayout(swatches);
    addDivider();

    // Font: one card per option.
    m_fontLabel = parts::text(content, QStringLiteral("font_family_title"), 14, QFont::DemiBold);
    column->addWidget(m_fontLabel);
    for (const FontOption& option : FontOption::all()) {
        auto card = new FontCard(
            option, [this, id = option.id] { m_container.read(fontSettingsProvider).setFontId(id); },
            content);
        column->addWidget(card);
        m_cards << card;
    }
    // The radios are collected from all cards because the arrangement as one choice has to span
    // the cards, although each radio lives in a different parent.
    QList<QAbstractButton*> fontRadios;
    for (FontCard* card : std::as_const(m_cards))
        fontRadios << card->radio();
    makeSingleChoice(fontRadios);
    column->addStretch(1);

    m_scroll = parts::scroller(this, content, QStringLiteral("font_settings_scroll"));
    // Only the width is fixed here; the height is settled at the end of the constructor.
    m_scroll->setFixedWidth(kContentWidth);
    root->addWidget(m_scroll, 1);
    m_close = parts::addCloseButton(root, this, QStringLiteral("font_settings_close"));

    Ref ref(container);
    ref.listen(fontSettingsProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    // This has to come before the focus code below, as it creates the size segments and selects
    // the stored one.
    refresh();
    applyColors();
    // The keyboard starts in the size row at the top, on the size that is chosen (else the first).
    QWidget* start = m_sizes->segmentWidget(m_sizes->selectedValue());
    if (!start) start = m_sizes->segmentWidget(0);
    if (start) start->setFocus(Qt::OtherFocusReason);

    // Comes after refresh(), since the height of the wrapped labels depends on their texts and
    // fonts.
    parts::fitHeight(m_scroll, parent, 600);
}

QCoro::Task<> FontSettingsDialog::present(ProviderContainer& container, QWidget* parent) {
    auto* dialog = new FontSettingsDialog(container, parent);
    // A click on the dimmed window beside it closes it, as Escape and its close button do.
    setClosesOnClickBeside(dialog);
    co_await showModalDialog(dialog);
}

void FontSettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

// Rewrites everything from the two providers instead of working out what changed, so it serves as
// first fill, language change and settings change alike. It only reads the settings; writing to
// them here would call it again.
void FontSettingsDialog::refresh() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const FontSettingsState& state = m_container.read(fontSettingsProvider).state();

    setWindowTitle(s.fontSettingsTitle());
    m_title->setText(s.fontSettingsTitle());
    m_sizeLabel->setText(s.fontSize());
    m_accentLabel->setText(s.fontAccentColor());
    m_fontLabel->setText(s.fontFamilySection());
    m_close->setText(s.close());

    // Four entries in the order of textScales(): segment 2 is labelled large and stands for 1.15.
    const QString labels[] = {s.fontSizeSmall(), s.fontSizeStandard(), s.fontSizeLarge(),
                              s.fontSizeExtraLarge()};
    const char* keys[] = {"font_size_small", "font_size_standard", "font_size_large",
                          "font_size_extra_large"};
    QList<SegmentedControl::Segment> segments;
    for (int i = 0; i < int(std::size(labels)); ++i)
        segments.append({labels[i], i, QString::fromLatin1(keys[i])});
    m_sizes->setSegments(segments);
    m_sizes->setAccessibleName(s.fontSize());
    // Selected after setSegments(), so the value refers to the new segments. It is -1 when the
    // stored scale is none of the offered ones.
    m_sizes->setSelectedValue(selectedScaleIndex(state.textScale));

    m_preview->setText(s.fontPreview(state.textScale));
    // The preview uses the chosen font at the chosen size, so both settings can be judged before
    // the dialog is closed.
    m_preview->setFont(optionFont(state.currentFont(), TextScale::px(kPreviewPx, state.textScale)));

    const QList<AccentColorOption>& accents = AccentColorOption::all();
    for (int i = 0; i < int(m_swatches.size()); ++i) {
        const QString name = s.isZh() ? accents[i].nameZh : accents[i].nameEn;
        m_swatches[i]->setToolTip(name);
        m_swatches[i]->setAccessibleName(name);
        // Exactly the swatch whose id is stored gets the ring; an id that is not in the list
        // leaves all of them without one.
        m_swatches[i]->setRinged(accents[i].id == state.accentColorId);
    }
    const QList<FontOption>& fonts = FontOption::all();
    for (int i = 0; i < int(m_cards.size()); ++i)
        m_cards[i]->showState(s, fonts[i].id == state.fontId, state.textScale);
}

// Covers what is baked into icons and style sheets. Swatches and cards read the palette while
// painting, so for them a repaint is enough.
void FontSettingsDialog::applyColors() {
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor text = palette().color(QPalette::WindowText);
    parts::setIcon(m_titleIcon, QStringLiteral("text_fields"), primary, 24);
    for (QFrame* line : std::as_const(m_dividers))
        parts::styleDivider(line, withOpacity(text, 0.08));
    const QString previewSheet = QStringLiteral("QLabel { background-color: %1; border-radius: 12px; }")
                                     .arg(cssRgba(withOpacity(text, windowIsDark(this) ? 0.08 : 0.04)));
    // The comparison avoids polishing the label again when nothing changed, which matters because
    // that could disturb the font refresh() gave it.
    if (m_preview->styleSheet() != previewSheet) m_preview->setStyleSheet(previewSheet);
    for (AccentSwatch* swatch : std::as_const(m_swatches))
        swatch->update();
    for (FontCard* card : std::as_const(m_cards))
        card->update();
}

} // namespace kv
