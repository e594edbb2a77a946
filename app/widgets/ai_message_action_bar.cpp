/*
 * Draws a copy and a regenerate button and keeps their look in step with the current inputs.
 * Inputs enter through setParams, which settles position, object names and visibility and leaves
 * colours, labels and enabled state to refresh. A copy click fills the clipboard, sets m_copied
 * and starts a timer whose timeout clears that flag; both changes reach the screen through
 * refresh. Regenerating is handed to the host's callback.
 */
#include "widgets/ai_message_action_bar.h"

#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

namespace kv {

namespace {

QToolButton* chip(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(14, 14));
    setScaledFont(b, 11.5, QFont::Medium);
    return b;
}

} // namespace

// The inputs pass through setParams once more at the end, so first build and later updates share
// one path. Its by-value parameter takes them out of m_params before they are moved back in, so
// nothing is moved onto itself.
AiMessageActionBar::AiMessageActionBar(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_reset(new QTimer(this)), m_copy(chip(this)),
      m_regenerate(chip(this)) {
    m_reset->setSingleShot(true);
    connect(m_reset, &QTimer::timeout, this, [this] {
        m_copied = false;
        refresh();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 0);
    row->setSpacing(6);
    row->addStretch(0);
    row->addWidget(m_copy);
    row->addWidget(m_regenerate);
    row->addStretch(1);
    connect(m_copy, &QToolButton::clicked, this, &AiMessageActionBar::copy);
    connect(m_regenerate, &QToolButton::clicked, this, [this] {
        // A dimmed button is still enabled and still sends clicks, so the refusal has to happen
        // here.
        if (!m_params.canRegenerate || !m_params.onRegenerate) return;
        Haptics::selectionClick(this);
        m_params.onRegenerate();
    });
    // Must be in place before setParams runs, because refresh dereferences the button's graphics
    // effect without checking for null.
    auto* effect = new QGraphicsOpacityEffect(m_regenerate);
    m_regenerate->setGraphicsEffect(effect);
    setParams(std::move(m_params));
}

AiMessageActionBar::~AiMessageActionBar() = default;

void AiMessageActionBar::setParams(Params params) {
    m_params = std::move(params);
    // The user's bar sits at the right end under its bubble, the assistant's at the left.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Indexes follow the order of insertion: 0 leading stretch, 1 copy, 2 regenerate, 3 trailing
    // stretch. For the user the factors are 1 and 0, so the spare width gathers on the left;
    // adding an item to the row shifts these numbers.
    row->setStretch(0, m_params.isUser ? 1 : 0);
    row->setStretch(3, m_params.isUser ? 0 : 1);
    row->setContentsMargins(m_params.isUser ? 0 : 4, 4, m_params.isUser ? 4 : 0, 0);
    m_copy->setObjectName(m_params.copyKey);
    m_regenerate->setObjectName(m_params.regenerateKey);
    m_regenerate->setVisible(!m_params.isUser && bool(m_params.onRegenerate));
    refresh();
}

void AiMessageActionBar::copy() {
    if (m_params.content.isEmpty()) return;
    Haptics::selectionClick(this);
    QGuiApplication::clipboard()->setText(m_params.content);
    m_copied = true;
    const TimeScale* scale = TimeScale::of(this);
    // Starting a running timer restarts it, so a second click after 1000 ms keeps the copied look
    // for a full period from that click.
    m_reset->start(scale ? scale->ms(kCopiedMs) : kCopiedMs);
    refresh();
}

void AiMessageActionBar::refresh() {
    const bool dark = windowIsDark(this);
    const QColor muted = dark ? withOpacity(Qt::white, 0.54) : withOpacity(Qt::black, 0.45);
    const QColor green = dark ? QColor(0xFF81C784) : QColor(0xFF2E7D32);
    const AppStrings& s = m_params.strings;
    const QColor copyColor = m_copied ? green : muted;
    m_copy->setIcon(MaterialIcon::icon(m_copied ? QStringLiteral("check") : QStringLiteral("content_copy"),
                                       copyColor, 14));
    m_copy->setText(m_copied ? s.aiCopied() : s.aiCopy());
    m_copy->setToolTip(s.aiCopyTooltip());
    m_copy->setAccessibleName(m_copy->text());
    m_copy->setEnabled(!m_params.content.isEmpty());
    const auto style = [&](const QColor& c) {
        // HexArgb keeps the alpha channel, which the translucent muted colour needs; the plain
        // colour name would drop it.
        return QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 6px; border-radius: 8px; }"
                              "QToolButton:hover { background: %2; }"
                              "QToolButton:focus { border: 1px solid %1; }")
            .arg(c.name(QColor::HexArgb), withOpacity(muted, 0.12).name(QColor::HexArgb));
    };
    m_copy->setStyleSheet(style(copyColor));
    m_regenerate->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), muted, 14));
    m_regenerate->setText(s.aiRegenerate());
    m_regenerate->setToolTip(s.aiRegenerateTooltip());
    m_regenerate->setAccessibleName(s.aiRegenerate());
    m_regenerate->setStyleSheet(style(muted));
    static_cast<QGraphicsOpacityEffect*>(m_regenerate->graphicsEffect())->setOpacity(m_params.canRegenerate ? 1.0 : 0.4);
}

void AiMessageActionBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are baked into the icons and style strings, so a palette change shows only once
    // they are built again.
    if (event->type() == QEvent::PaletteChange) refresh();
}

} // namespace kv
