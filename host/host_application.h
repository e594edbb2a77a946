#pragma once

#include <QApplication>

#include <functional>

namespace kv {

/// The host's application object: an exception escaping an event handler goes to the engine's
/// error hook instead of ending the program.
class HostApplication : public QApplication {
public:
    HostApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    void setErrorSink(std::function<void(std::exception_ptr)> sink) { m_sink = std::move(sink); }

private:
    std::function<void(std::exception_ptr)> m_sink;
};

} // namespace kv
