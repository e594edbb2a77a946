/*
 * Turns the timer's completion signals into something the user sees. One signal leads to a green
 * snack bar through the root messenger, the other to a modal dialog over the root navigator's
 * window. Both targets are looked up at the moment a signal arrives, so the wiring can be made
 * before either of them exists.
 */
#include "pomodoro_announcements.h"

#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/dialogs.h"
#include "platform/navigator.h"
#include "platform/scaffold_messenger.h"
#include "providers/pomodoro_provider.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

void showSnackBar(const QString& message) {
    auto* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = message;
    bar.durationMs = 6000;
    bar.background = SnackBar::green();
    bar.icon = MaterialIcon::icon(QStringLiteral("alarm_on"), Qt::white, 20);
    bar.boldText = true;
    messenger->showSnackBar(bar);
}

// The parent is the navigator's window, so the dialog sits over the whole app window. A navigator
// that exists but is not visible counts as none, and the announcement is dropped rather than
// queued.
void showDialog(const QString& title, const QString& message, bool isZh) {
    auto* navigator = rootNavigatorKey.currentState();
    if (!navigator || !navigator->isVisible()) return;
    auto* dlg = new QDialog(navigator->window());
    dlg->setObjectName(QStringLiteral("pomodoro_done_dialog"));
    dlg->setWindowTitle(title);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(24, 20, 24, 12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new QLabel(dlg);
    icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("alarm_on"), QColor(0xFF4CAF50), 24, dlg->devicePixelRatioF()));
    auto* titleLabel = new QLabel(title, dlg);
    titleLabel->setObjectName(QStringLiteral("pomodoro_done_title"));
    setScaledFont(titleLabel, 20, QFont::DemiBold);
    head->addWidget(icon);
    head->addWidget(titleLabel, 1);
    lay->addLayout(head);
    auto* text = new QLabel(message, dlg);
    text->setObjectName(QStringLiteral("pomodoro_done_message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    lay->addSpacing(12);
    lay->addWidget(text);
    auto* box = new QDialogButtonBox(dlg);
    auto* ok =
        box->addButton(isZh ? QStringLiteral("确定") : QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("pomodoro_done_ok"));
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    lay->addWidget(box);
    // The completion bar, shown with the dialog, stands clear of its text (above the dialog).
    keepClearOfBars(icon);
    keepClearOfBars(titleLabel);
    keepClearOfBars(text);
    // The dialog goes in as a parameter, not a capture: the lambda is a temporary, and a suspended
    // coroutine would outlive its captures.
    fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dlg));
}

} // namespace

// Call once per notifier, since a second call would show each announcement twice. The notifier is
// also the connection's context, so the captured reference cannot outlive it, and isZh is read
// when the signal fires.
void presentPomodoroAnnouncements(PomodoroNotifier& timer) {
    QObject::connect(&timer, &PomodoroNotifier::completionSnackBarRequested, &timer,
                     [](const QString& message) { showSnackBar(message); });
    QObject::connect(
        &timer, &PomodoroNotifier::completionDialogRequested, &timer,
        [&timer](const QString& title, const QString& message) { showDialog(title, message, timer.isZh()); });
}

} // namespace kv
