/*
 * Turns a reported exception into text and passes it to a replaceable handler, or to a Qt warning
 * while none is set. Setters and reporters share function-local statics, built on first use, so a
 * handler can be set even during static initialisation. No lock guards these slots: set them
 * before other threads report.
 */
#include "error_hooks.h"

#include <QDebug>
#include <stdexcept>

namespace kv {

namespace {
ErrorHooks::Handler& toolkitHandler() {
    static ErrorHooks::Handler h;
    return h;
}
ErrorHooks::Handler& uncaughtHandler() {
    static ErrorHooks::Handler h;
    return h;
}
std::function<void(std::exception_ptr)>& uncaughtObserver() {
    static std::function<void(std::exception_ptr)> o;
    return o;
}
} // namespace

void ErrorHooks::setUncaughtObserver(std::function<void(std::exception_ptr)> observer) {
    uncaughtObserver() = std::move(observer);
}

void ErrorHooks::setToolkitHandler(Handler h) {
    toolkitHandler() = std::move(h);
}
void ErrorHooks::setUncaughtHandler(Handler h) {
    uncaughtHandler() = std::move(h);
}

QString ErrorHooks::describe(std::exception_ptr e) {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!e) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void ErrorHooks::reportToolkitError(std::exception_ptr e) {
    const QString text = describe(e);
    if (toolkitHandler())
        toolkitHandler()(text, QString());
    else
        qWarning().noquote() << "[UIError]" << text;
}

void ErrorHooks::reportUncaught(std::exception_ptr e) {
    const QString text = describe(e);
    if (uncaughtHandler())
        uncaughtHandler()(text, QString());
    else
        qWarning().noquote() << "[UncaughtPlatformError] " + text;
    // Runs after the handler or the warning, not instead of them; a handler that throws would skip
    // it.
    if (uncaughtObserver()) uncaughtObserver()(e);
}

} // namespace kv
