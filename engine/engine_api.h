#pragma once

// The boundary between the engine and the application module. Both sides are built together, so
// C++ types may cross; the module is found by the exported C symbol below.

#include <QString>
#include <QStringList>

#include <functional>

class QEvent;
class QWidget;

namespace kv {

class ChannelMessenger;

struct EngineApi {
    int version = 3;
    ChannelMessenger* messenger = nullptr; ///< owned by the engine
    QString assetsPath;                    ///< the module's asset folder
    QStringList arguments;                 ///< the host's command-line arguments
    /// The host reports exceptions that escaped an event handler here; the module installs the
    /// function that logs them.
    std::function<void(std::function<void(std::exception_ptr)>)> setToolkitErrorHandler;
    /// The module calls this, and gives no view, when another running copy of the program took
    /// over this start: the host then ends at once with status 0.
    std::function<void()> handOver;
    /// The module may install a function that sees every event of the host's top-level window
    /// before the window does; answering true consumes the event.
    std::function<void(std::function<bool(QEvent*)>)> setTopLevelEventHook;
    /// The host's widget the root view goes into, or null. The module makes its view inside it:
    /// moving a built widget tree to another parent polishes every widget of it again.
    QWidget* parentView = nullptr;
};

} // namespace kv

/// The application module's entry point: prepares the module and answers its root view, or null.
using KvAppEntryPoint = QWidget* (*)(const kv::EngineApi* api);
#define KV_APP_ENTRY_SYMBOL "kalmo_vessa_app_main"
