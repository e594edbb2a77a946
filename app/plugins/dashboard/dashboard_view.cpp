#include "dashboard_view.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "plugins/dashboard/dashboard_cards.h"
#include "plugins/dashboard/dashboard_components.h"
#include "plugins/pomodoro_widgets.h"
#include "providers/markdown_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "screens/settings_page.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

namespace kv {

using namespace dashboard;

DashboardView::DashboardView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("dashboard_view"));
    // Attached before the first rebuild(), which creates and shows wrappers whose entrance tweens
    // follow their owner's time scale.
    TimeScale::attach(this, &container.read(timeScaleProvider));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboard_scroll"));
    // Its controls take the focus and scroll themselves into view; the area is no Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, so with the horizontal bar off the cards have to fit
    // that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(kListInset, kListInset, kListInset, kListInset + kTrailingSpace);
    m_column->setSpacing(kCardGap);
    // The stretch stays the last item: it takes up spare height so a short list sits at the top,
    // and rebuild() inserts the wrappers in front of it.
    m_column->addStretch(1);
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll);

    const auto onChange = [this] { rebuild(); };
    connect(&container.read(todoProvider), &Listenable::changed, this, onChange);
    connect(&container.read(stringsProvider), &Listenable::changed, this, onChange);
    // The notes and the pomodoro publish far more often than their counts change (every edit of a
    // note, every second of a running timer). A rebuild names every control again, which a screen
    // reader speaks for the one holding the keyboard: only a new count rebuilds.
    connect(&container.read(markdownProvider), &Listenable::changed, this, [this] {
        if (int(m_container.read(markdownProvider).state().files.size()) != m_data.stats.notes) rebuild();
    });
    connect(&container.read(todayFocusMinutesProvider), &Listenable::changed, this, [this] {
        if (m_container.read(todayFocusMinutesProvider).value() != m_data.stats.focusMinutes) rebuild();
    });
    rebuild();
}

bool DashboardView::isDark() const {
    // Judges by the palette, not by a stored setting: lightness runs 0 to 255, so white (255) is
    // light and #1E1E24 (33) is dark.
    return palette().color(QPalette::Window).lightness() < 128;
}

void DashboardView::setViewMode(DashboardViewFilter mode) {
    m_mode = mode;
    rebuild();
}

void DashboardView::toggleHighlightedPriority(Priority p) {
    // An empty highlight equals no priority, so the first call sets one; repeating it clears the
    // highlight, and another priority replaces it directly.
    if (m_highlight == p)
        m_highlight.reset();
    else
        m_highlight = p;
    rebuild();
}

void DashboardView::setTrendDays(int days) {
    m_trendDays = std::clamp(days, kMinTrendDays, kMaxTrendDays);
    rebuild();
}

void DashboardView::rebuild() {
    // A call that arrives while a rebuild is running is dropped, not queued; this keeps m_slots
    // and m_wrappers from being changed under the loop below.
    if (m_rebuilding) return;
    m_rebuilding = true;
    const QList<Todo>& todos = m_container.read(todoProvider).state();
    const int notes = int(m_container.read(markdownProvider).state().files.size());
    const int focus = m_container.read(todayFocusMinutesProvider).value();
    // Read once, so the hour and the last date handed to the trend agree even around midnight.
    const QDateTime now = m_container.read(clockProvider).now();
    DashboardViewData d;
    d.stats = computeStats(todos, notes, focus);
    d.dark = isDark();
    d.zh = m_container.read(stringsProvider).value().isZh();
    d.hour = now.time().hour();
    d.mode = m_mode;
    d.highlight = m_highlight;
    d.trendDays = m_trendDays;
    m_slots = cardsFor(m_mode, d.stats.total);
    // The trend is computed only when a slot shows it; otherwise d.trend keeps its default.
    for (const auto& s : m_slots)
        if (s.card == DashboardCard::trend) d.trend = computeTrend(todos, m_trendDays, now.date(), d.zh);
    m_data = d;

    // Positions keep their wrapper, so a card that was already on screen never runs its entrance
    // again; a position that shows another kind of card gets that card at once.
    while (m_wrappers.size() > m_slots.size())
        delete m_wrappers.takeLast();
    // Wrapper i belongs to slot i. Going from 5 slots to 3 deletes the last two wrappers above and
    // refreshes three here; going back to 5 refreshes three and appends two, which run their
    // entrance.
    for (int i = 0; i < m_slots.size(); ++i) {
        const DashboardCardSlot& slot = m_slots[i];
        if (i < m_wrappers.size()) {
            // The cast holds because the wrappers are only ever given cards from
            // makeDashboardCard(), here and below; putting any other widget in one would break it.
            auto* card = static_cast<DashboardCardWidget*>(m_wrappers[i]->child());
            if (card->kind() != slot.card) {
                card = makeDashboardCard(slot.card, *this);
                // Data goes in before the swap, so the card is already filled when the wrapper
                // shows it.
                card->apply(d);
                m_wrappers[i]->setChild(card);
            } else {
                // Same kind: the widget itself stays, and with it its keyboard focus and any
                // running animation.
                card->apply(d);
            }
            continue;
        }
        DashboardCardWidget* card = makeDashboardCard(slot.card, *this);
        card->apply(d);
        auto* wrapper = new AnimatedDashboardCard(card, slot.delayMs);
        // Named after the position, not the kind of card, so the name stays the same when the card
        // inside is replaced.
        wrapper->setObjectName(QStringLiteral("dashboard_card_%1").arg(i));
        // A new wrapper's index equals the number already in the column, which places it just
        // before the closing stretch.
        m_column->insertWidget(i, wrapper);
        wrapper->show(); // now, not on the layout's queued show: the card is part of this rebuild
        m_wrappers << wrapper;
    }
    update();
    m_rebuilding = false;
}

void DashboardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isDark() ? QColor(0xFF121215) : QColor(0xFFF7F8FA));
}

void DashboardView::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Compares with the theme of the last rebuild, so a palette change that stays on the same side
    // of the threshold rebuilds nothing.
    if (e->type() == QEvent::PaletteChange && !m_rebuilding && m_data.dark != isDark()) rebuild();
}

void DashboardView::navigateToTodoMode() {
    m_container.read(slotManagerProvider).switchChannel(0);
}

void DashboardView::navigateToMarkdownMode() {
    m_container.read(slotManagerProvider).switchChannel(1);
}

void DashboardView::navigateToPomodoroMode() {
    auto& manager = m_container.read(slotManagerProvider);
    // The inspector tab is switched only if the plugin is present; the dialog opens either way.
    if (manager.state().plugin(plugin_ids::pomodoro))
        manager.setActiveTab(KalmoSlot::inspector, plugin_ids::pomodoro);

    const bool zh = m_data.zh;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dashboard_focus_dialog"));
    const QString title = zh ? QStringLiteral("心流专注") : QStringLiteral("Flow Focus");
    dialog->setWindowTitle(title);
    auto* col = new QVBoxLayout(dialog);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("timer_outlined"), QColor(0xFFF59E0B), 22,
                                         dialog->devicePixelRatioF()));
    auto* text = new QLabel(title, dialog);
    text->setTextFormat(Qt::PlainText);
    setScaledFont(text, 18, QFont::Bold);
    head->addWidget(icon);
    head->addWidget(text, 1);
    col->addLayout(head);
    auto* timer = new PomodoroTimerView(m_container, dialog);
    timer->setFixedWidth(320);
    timer->setMinimumHeight(420);
    col->addWidget(timer);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton(zh ? QStringLiteral("完成") : QStringLiteral("Done"), dialog);
    done->setObjectName(QStringLiteral("dashboard_focus_done"));
    done->setFlat(true);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(done);
    col->addLayout(buttons);
    // The dialog is passed as an argument because a coroutine keeps its parameters in its own
    // frame, while a lambda's captures would vanish with the temporary lambda at the end of this
    // statement. Nothing waits for the result, so the method returns without blocking for the
    // dialog.
    fireAndForget([](QDialog* dlg) -> QCoro::Task<> { co_await showModalDialog(dlg); }(dialog));
}

void DashboardView::openSettings() {
    Haptics::lightImpact(this);
    fireAndForget(openSettingsPage(m_container, this));
}

BottomSheet* DashboardView::showTrendDaysFilter() {
    auto* content = new DashboardTrendSheet(*this, m_data.zh, m_data.dark);
    BottomSheet* sheet = BottomSheet::show(this, content, 560);
    // Looked up after show(), once the content sits in the sheet. Only the window colour of the
    // copied palette changes, and without a parent the tint is skipped.
    if (QWidget* surface = content->parentWidget()) {
        QPalette pal = surface->palette();
        pal.setColor(QPalette::Window, m_data.dark ? QColor(0xFF1E1E24) : QColor(Qt::white));
        surface->setPalette(pal);
    }
    // Lets the arrow keys change the slider at once, without tabbing to it first.
    content->slider()->setFocus();
    return sheet;
}

} // namespace kv
