#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace kv {

/// The application object of the host (and of tests that need its behaviour): an exception that
/// escapes an event handler goes to the error sink instead of ending the program, and the event
/// counts as not handled. Without a sink the exception is only noted on the console.
class GuardedApplication : public QApplication {
public:
    using ErrorSink = std::function<void(std::exception_ptr)>;

    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    void setErrorSink(ErrorSink sink) { m_sink = std::move(sink); }

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (m_sink)
                m_sink(std::current_exception());
            else
                qWarning("[Host] Unhandled exception in an event handler");
        }
        return false;
    }

private:
    ErrorSink m_sink;
};

} // namespace kv
