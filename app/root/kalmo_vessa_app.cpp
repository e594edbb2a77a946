#include "kalmo_vessa_app.h"

#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/async.h"
#include "platform/navigator.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/calendar_provider.h"
#include "providers/pomodoro_provider.h"
#include "providers/sync_provider.h"
#include "root/home_screen.h"

namespace kv {

KalmoVessaApp::KalmoVessaApp(ProviderContainer& container, bool hasSeenOnboarding, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName("kalmo_vessa_app");
    setWindowTitle("KalmoVessa");
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    lay->addWidget(m_navigator);
    m_messenger = new ScaffoldMessenger(this);
    rootNavigatorKey.attach(m_navigator);
    rootScaffoldMessengerKey.attach(m_messenger);

    Q_UNUSED(hasSeenOnboarding);
    m_navigator->replaceAll(new HomeScreen(container));

    // Life cycle: only the return to the foreground matters.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &KalmoVessaApp::onApplicationStateChanged);

    // Create the calendar state early, before any calendar screen asks for it.
    scheduleMicrotask(this, [this] { m_container.read(calendarProvider); });

    m_themeTimer = new QTimer(this);
    m_themeTimer->setInterval(kThemeCheckIntervalMs);
    connect(m_themeTimer, &QTimer::timeout, this, &KalmoVessaApp::checkTimeBasedTheme);
    m_themeTimer->start();
}

KalmoVessaApp::~KalmoVessaApp() {
    m_themeTimer->stop();
    disconnect(qApp, nullptr, this, nullptr);
}

void KalmoVessaApp::checkTimeBasedTheme() {}

void KalmoVessaApp::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    checkTimeBasedTheme();
    auto& sync = m_container.read(syncProvider);
    const auto& s = sync.state();
    if (s.isLoggedIn && s.hasPasscode && !s.isSyncing) {
        fireAndForget([](SyncNotifier* n) -> QCoro::Task<> { co_await n->syncNow(); }(&sync));
    }
    m_container.read(pomodoroProvider).checkTimer();
}

} // namespace kv
