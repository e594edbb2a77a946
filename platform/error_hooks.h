#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace kv {

/// The two top-level error hooks of the application: errors the UI toolkit reports (an exception
/// escaping an event handler) and uncaught asynchronous errors (a detached task that threw).
/// Neither ends the program.
class ErrorHooks {
public:
    using Handler = std::function<void(const QString& error, const QString& stack)>;

    static void setToolkitHandler(Handler h);
    static void setUncaughtHandler(Handler h);
    /// Also receives every uncaught asynchronous error, after the handler, as the exception
    /// itself (the root window shows it to the person).
    static void setUncaughtObserver(std::function<void(std::exception_ptr)> observer);

    static void reportToolkitError(std::exception_ptr e);
    static void reportUncaught(std::exception_ptr e);

    /// The text of an exception: its what(), or a fixed text for non-standard ones.
    static QString describe(std::exception_ptr e);
};

} // namespace kv
