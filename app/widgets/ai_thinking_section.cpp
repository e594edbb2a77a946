/*
 * Shows a toggle button over a panel of reasoning text and slides the panel open or shut by
 * animating its maximum height. The text lives in the panel's answer view, and an empty view hides
 * the whole section. Clicks and host calls both go through setExpanded, which flips m_expanded,
 * moves the panel, restyles through refresh and then emits expandedChanged. The animation's
 * handlers read m_expanded, so it must hold the new state before the animation starts.
 */
#include "widgets/ai_thinking_section.h"

#include "widgets/ai_answer_view.h"
#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

AiThinkingSection::AiThinkingSection(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_expanded(m_params.expanded), m_toggle(new QToolButton(this)),
      m_panel(new QFrame(this)), m_animation(new QVariantAnimation(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);
    m_toggle->setObjectName(m_params.toggleKey);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    m_toggle->setIconSize(QSize(14, 14));
    m_toggle->setLayoutDirection(Qt::LeftToRight);
    setScaledFont(m_toggle, 12, QFont::Medium);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);

    // The panel needs a name even without a key, since its style sheet selects it by object name.
    m_panel->setObjectName(m_params.contentKey.isEmpty() ? QStringLiteral("kvThinkingPanel") : m_params.contentKey);
    auto* inner = new QVBoxLayout(m_panel);
    inner->setContentsMargins(12, 8, 10, 8);
    KalmoMarkdownView::Params view = aiAnswerParams(js::trim(m_params.thinking), m_params.strings, m_params.container);
    view.compact = true;
    // Shown in pieces: a long reasoning that streams in lays out only its end, and a closed panel
    // lays out nothing.
    m_view = new AiAnswerView(std::move(view), m_panel);
    // From here on the view holds the only text this section reads, so emptiness is checked there
    // and not in m_params.
    m_params.thinking.clear();
    inner->addWidget(m_view);
    column->addWidget(m_panel);

    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_panel->setMaximumHeight(v.toInt());
        // An opening run starts at height 0; the check on m_expanded keeps the panel visible at
        // that first value.
        m_panel->setVisible(v.toInt() > 0 || m_expanded);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Once open, the height cap is lifted so that text streaming in later can make the panel
        // grow. During the slide it stays capped at the height measured when the slide began.
        m_panel->setMaximumHeight(m_expanded ? QWIDGETSIZE_MAX : 0);
        m_panel->setVisible(m_expanded);
    });
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        setExpanded(!m_expanded);
    });
    m_panel->setMaximumHeight(m_expanded ? QWIDGETSIZE_MAX : 0);
    m_panel->setVisible(m_expanded);
    // Comes last because refresh reads m_view, the toggle and the panel.
    refresh();
}

AiThinkingSection::~AiThinkingSection() = default;

void AiThinkingSection::setThinking(const QString& thinking) {
    m_view->setText(js::trim(thinking));
    setVisible(!m_view->text().isEmpty());
}

void AiThinkingSection::appendThinking(QStringView more) {
    // Leading blanks are dropped only while nothing is shown, even across several calls: "  "
    // followed by " Hm" shows "Hm". Later pieces keep their blanks, which separate words and
    // paragraphs.
    if (m_view->text().isEmpty()) {
        while (!more.isEmpty() && more.front().isSpace())
            more = more.mid(1);
    }
    // A piece that was empty or all blanks at the start ends here, so the section does not appear
    // for it.
    if (more.isEmpty()) return;
    m_view->append(more);
    setVisible(true);
}

void AiThinkingSection::setStrings(const AppStrings& strings) {
    m_params.strings = strings;
    refresh();
}

void AiThinkingSection::setKeys(const QString& toggleKey, const QString& contentKey) {
    m_params.toggleKey = toggleKey;
    m_params.contentKey = contentKey;
    m_toggle->setObjectName(toggleKey);
    m_panel->setObjectName(contentKey.isEmpty() ? QStringLiteral("kvThinkingPanel") : contentKey);
    refresh(); // the panel's style names it
}

int AiThinkingSection::panelHeight() const {
    // Wrapped text can need more height than the size hint gives, so the larger of the two counts.
    // The column has no side margins, so the section's width serves as the panel's; it is raised
    // to at least 1 for a section not yet laid out.
    return std::max(m_panel->sizeHint().height(), m_panel->layout()->heightForWidth(std::max(1, width())));
}

void AiThinkingSection::setExpanded(bool expanded, bool animate) {
    // Asking for the current state does nothing and emits nothing, so a host may pass a stored
    // state back without causing a loop of signals.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    const TimeScale* scale = TimeScale::of(this);
    const int ms = scale ? scale->ms(kAnimationMs) : kAnimationMs;
    // Stopping midway does not emit finished, so the end state of the interrupted slide is not
    // applied over the new one.
    m_animation->stop();
    // Without a slide the final height and visibility are set at once, the same values the
    // finished handler would leave. This also covers a time scale that brings the duration to 0
    // and a section that is not on screen.
    if (!animate || ms == 0 || !isVisible()) {
        m_panel->setMaximumHeight(m_expanded ? QWIDGETSIZE_MAX : 0);
        m_panel->setVisible(m_expanded);
    } else {
        m_panel->setVisible(true);
        const int full = panelHeight();
        m_animation->setDuration(ms);
        // Closing starts from the height on screen: interrupted at 120 of 300 pixels, it runs from
        // 120 to 0 and does not jump to 300 first.
        m_animation->setStartValue(m_expanded ? 0 : std::min(m_panel->height(), full));
        m_animation->setEndValue(m_expanded ? full : 0);
        m_animation->start();
    }
    refresh();
    // Sent when the state flips, not when the slide ends, so the panel may still be moving while
    // receivers run.
    emit expandedChanged(m_expanded);
}

void AiThinkingSection::refresh() {
    setVisible(!m_view->text().isEmpty());
    const bool dark = windowIsDark(this);
    const QColor accent = dark ? QColor(0xFF818CF8) : QColor(0xFF6366F1);
    const QColor muted = dark ? QColor(0xFF9CA3AF) : QColor(0xFF6B7280);
    const QColor color = m_expanded ? accent : muted;
    m_toggle->setIcon(MaterialIcon::icon(QStringLiteral("auto_awesome"), color, 14));
    const QString label = m_expanded ? m_params.strings.aiHideThinking() : m_params.strings.aiShowThinking();
    m_toggle->setText(label + (m_expanded ? QStringLiteral(" ▴") : QStringLiteral(" ▾")));
    m_toggle->setAccessibleName(label);
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 4px; border-radius: 8px; }"
                                           "QToolButton:focus { border: 1px solid %1; }")
                                .arg(color.name(QColor::HexArgb)));
    // The name selector keeps the fill and the left bar on the panel itself and off any frames
    // inside it. All three values go in with one arg call, so a percent sign in the object name is
    // not taken for a placeholder.
    m_panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: none; border-left: 2.5px solid %3; "
                                          "border-radius: 4px; }")
                               .arg(m_panel->objectName(), withOpacity(accent, dark ? 0.10 : 0.06).name(QColor::HexArgb),
                                    withOpacity(accent, 0.55).name(QColor::HexArgb)));
}

void AiThinkingSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Icon and style sheets hold fixed colours picked for a dark or light window, so they are
    // rebuilt when the palette changes.
    if (event->type() == QEvent::PaletteChange) refresh();
}

} // namespace kv
