/*
 * Wraps Qt's event delivery in a catch-all that feeds the sink, or the log while none is set.
 */
#include "host_application.h"

#include <QDebug>

namespace kv {

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (m_sink) m_sink(std::current_exception());
        else qWarning() << "[Host] Unhandled exception in an event handler";
    }
    // Reached only after a caught exception: the event is reported as not handled.
    return false;
}

} // namespace kv
