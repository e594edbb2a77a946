#include "pellum_ai_bottom_bar.h"

#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "widgets/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace kv {

namespace {
QToolButton* roundButton(QWidget* parent, const char* key) {
    auto b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setFixedSize(38, 38);
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

PellumAiBottomBar::PellumAiBottomBar(ProviderContainer& container, Actions actions, QWidget* parent)
    : QWidget(parent), m_container(container), m_actions(std::move(actions)) {
    setObjectName("pellum_ai_bottom_bar");
    setAttribute(Qt::WA_TranslucentBackground);
    auto lay = new QHBoxLayout(this);
    lay->setContentsMargins(8, 7, 8, 7);
    lay->setSpacing(6);
    m_navToggle = roundButton(this, "bottom_bar_sidebar_toggle");
    m_mic = roundButton(this, "bottom_bar_mic");
    m_askAi = new QPushButton(this);
    m_askAi->setObjectName("bottom_bar_ask_ai");
    m_askAi->setCursor(Qt::PointingHandCursor);
    m_askAi->setFlat(true);
    m_askAi->setMinimumHeight(38);
    m_askAi->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_inspectorToggle = roundButton(this, "bottom_bar_inspector_toggle");
    lay->addWidget(m_navToggle);
    lay->addWidget(m_mic);
    lay->addWidget(m_askAi, 1);
    lay->addWidget(m_inspectorToggle);

    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kHoldMs);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        m_holding = true;
        if (m_actions.micHoldStart) m_actions.micHoldStart();
    });
    m_mic->installEventFilter(this);
    connect(m_askAi, &QPushButton::clicked, this, [this] {
        if (m_actions.askAi) m_actions.askAi();
    });
    connect(m_navToggle, &QToolButton::clicked, this, [this] {
        if (m_actions.toggleNavigation) m_actions.toggleNavigation();
    });
    connect(m_inspectorToggle, &QToolButton::clicked, this, [this] {
        if (m_actions.toggleInspector) m_actions.toggleInspector();
    });
    Ref(container).listen(stringsProvider, this, [this] { retranslate(); });
    retranslate();
}

void PellumAiBottomBar::setPanels(bool showNavigation, bool showInspector, bool navigationOpen,
                                  bool inspectorOpen) {
    m_navToggle->setVisible(showNavigation);
    m_inspectorToggle->setVisible(showInspector);
    if (navigationOpen != m_navOpen || inspectorOpen != m_inspectorOpen) {
        m_navOpen = navigationOpen;
        m_inspectorOpen = inspectorOpen;
        retranslate();
    }
}

void PellumAiBottomBar::retranslate() {
    const AppStrings t = m_container.read(stringsProvider).value();
    const QColor fg = palette().color(QPalette::WindowText);
    const QColor primary = palette().color(QPalette::Highlight);
    auto setTip = [](QAbstractButton* b, const QString& tip) {
        b->setToolTip(tip);
        b->setAccessibleName(tip);
    };
    m_navToggle->setIcon(MaterialIcon::icon(m_navOpen ? "menu_open" : "menu", fg, 20));
    setTip(m_navToggle, m_navOpen ? t.hideNavigation() : t.showNavigation());
    m_inspectorToggle->setIcon(MaterialIcon::icon("view_sidebar", m_inspectorOpen ? primary : fg, 20));
    setTip(m_inspectorToggle, m_inspectorOpen ? t.hideInspector() : t.showInspector());
    m_mic->setIcon(MaterialIcon::icon("mic", primary, 20));
    setTip(m_mic, t.voiceInput());
    m_askAi->setIcon(MaterialIcon::icon("auto_awesome", primary, 18));
    m_askAi->setText(t.askAi());
    m_askAi->setAccessibleName(t.askAi());
}

bool PellumAiBottomBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_mic) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_holding = false;
        m_holdTimer->start();
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const bool wasHolding = m_holding;
        m_holdTimer->stop();
        m_holding = false;
        if (wasHolding) {
            if (m_actions.micHoldEnd) m_actions.micHoldEnd();
        } else if (m_mic->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            if (m_actions.micTap) m_actions.micTap();
        }
        m_mic->setDown(false);
        return true;
    } else if (event->type() == QEvent::KeyRelease) {
        auto k = static_cast<QKeyEvent*>(event);
        if ((k->key() == Qt::Key_Space || k->key() == Qt::Key_Return) && !k->isAutoRepeat() &&
            m_actions.micTap)
            m_actions.micTap();
    }
    return QWidget::eventFilter(watched, event);
}

void PellumAiBottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QPainterPath path;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, dark ? QColor(0x2A, 0x2A, 0x2E, 240) : QColor(255, 255, 255, 245));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 22), 1));
    p.drawPath(path);
}

} // namespace kv
