#include "screens/ai_sheet_conversation_view.h"

#include "core/pellum_ai_sheet_state.h"
#include "platform/time_scale.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "widgets/scaled_font.h"

#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {
/// One frame at 60 Hz.
constexpr int kFrameMs = 16;
} // namespace

AiSheetConversationView::AiSheetConversationView(ProviderContainer& container, PellumAiSheetState& state,
                                                 QWidget* parent)
    : QWidget(parent), m_container(container), m_state(state) {
    setObjectName(QStringLiteral("kalmo_ai_conversation"));
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(6);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("kalmo_ai_message_list"));
    m_list->setWordWrap(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"));
    column->addWidget(m_list, 1);

    m_bubble = new QWidget(this);
    m_bubble->setObjectName(QStringLiteral("kalmo_ai_live_bubble"));
    auto bubble = new QVBoxLayout(m_bubble);
    bubble->setContentsMargins(10, 6, 10, 6);
    bubble->setSpacing(4);
    auto statusRow = new QHBoxLayout;
    m_status = new QLabel(m_bubble);
    m_status->setObjectName(QStringLiteral("kalmo_ai_live_status"));
    m_status->setTextFormat(Qt::PlainText);
    setScaledFont(m_status, 12);
    m_stop = new QPushButton(m_bubble);
    m_stop->setObjectName(QStringLiteral("kalmo_ai_live_stop"));
    m_stop->setFlat(true);
    m_stop->setCursor(Qt::PointingHandCursor);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state._stopStreaming(); });
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_stop);
    bubble->addLayout(statusRow);
    m_answer = new QLabel(m_bubble);
    m_answer->setObjectName(QStringLiteral("kalmo_ai_live_answer"));
    m_answer->setTextFormat(Qt::PlainText);
    m_answer->setWordWrap(true);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bubble->addWidget(m_answer);
    m_bubble->hide();
    column->addWidget(m_bubble);

    m_liveTimer = new QTimer(this);
    m_liveTimer->setSingleShot(true);
    connect(m_liveTimer, &QTimer::timeout, this, &AiSheetConversationView::redrawLive);
    m_sinceRedraw.start();

    auto& sessions = container.read(aiSessionProvider);
    connect(&sessions, &Listenable::changed, this, [this] {
        rebuildMessages();
        scheduleLiveRedraw();
    });
    connect(&container.read(stringsProvider), &Listenable::changed, this, [this] {
        rebuildMessages();
        redrawLive();
    });
    connect(&state, &PellumAiSheetState::liveChanged, this, &AiSheetConversationView::scheduleLiveRedraw);
    connect(&state, &PellumAiSheetState::turnStarted, this, &AiSheetConversationView::scrollToBottom);
    rebuildMessages();
    redrawLive();
}

void AiSheetConversationView::rebuildMessages() {
    const AppStrings strings = m_container.read(stringsProvider).value();
    const AISession& session = m_container.read(aiSessionProvider).state().activeSession();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    if (session.messages.isEmpty()) {
        auto item = new QListWidgetItem(strings.aiEmptyConversation(), m_list);
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::NoItemFlags);
    }
    for (const AIMessage& m : session.messages) {
        const bool user = m.role() == u"user";
        auto item = new QListWidgetItem((user ? strings.aiYou() : strings.aiAssistant()) + QStringLiteral("\n") +
                                            m.content(),
                                        m_list);
        item->setFlags(Qt::ItemIsEnabled);
    }
    m_list->setUpdatesEnabled(true);
}

void AiSheetConversationView::scheduleLiveRedraw() {
    if (m_liveTimer->isActive()) return;
    m_liveTimer->start(std::max<qint64>(0, kFrameMs - m_sinceRedraw.elapsed()));
}

void AiSheetConversationView::redrawLive() {
    m_sinceRedraw.restart();
    ++m_liveRedraws;
    const bool shown = m_state.showsLiveTurn();
    if (m_bubble->isVisible() != shown) m_bubble->setVisible(shown);
    if (!shown) return;
    const AppStrings strings = m_container.read(stringsProvider).value();
    const QString status = m_state.liveStatus();
    m_status->setText(status.isEmpty() ? strings.aiThinking() : status);
    m_stop->setText(strings.aiStop());
    const QString answer = m_state.liveAnswer();
    m_answer->setVisible(!answer.isEmpty());
    m_answer->setText(answer);
}

void AiSheetConversationView::scrollToBottom() {
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        QScrollBar* bar = m_list->verticalScrollBar();
        const TimeScale* scale = TimeScale::of(this);
        const int ms = scale ? scale->ms(220) : 220;
        if (ms == 0) {
            bar->setValue(bar->maximum());
            return;
        }
        auto animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(ms);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace kv
