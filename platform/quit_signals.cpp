/*
 * Carries a termination signal out of its handler over a socket pair: `onSignal` writes the signal
 * number to one end, and a notifier on the other reads it in the event loop and quits.
 */
#include "quit_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {
int g_signalSockets[2] = {-1, -1};

void onSignal(int signal) {
    const char byte = char(signal);
    // Only async-signal-safe work here.
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
}
} // namespace

void quitOnTerminationSignals() {
    // A repeated call after a successful one changes nothing.
    if (g_signalSockets[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0) {
        qWarning() << "[Quit] Cannot watch termination signals";
        return;
    }
    auto* notifier =
        new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(g_signalSockets[1], &byte, 1) == 1)
            qInfo().noquote() << QStringLiteral("[Quit] Signal %1: quitting").arg(int(byte));
        QCoreApplication::quit();
    });
    // The handlers are installed last, so `onSignal` finds the sockets already open.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace kv
