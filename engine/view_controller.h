#pragma once

#include <QLibrary>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_api.h"
#include "plugin_registrar.h"

class QEvent;
class QObject;
class QWidget;

namespace kv {

/// Where the engine finds the application: the module's asset folder, the ICU data file (Qt
/// brings its own ICU, so the engine does not read it; it stays part of the record for the hosts
/// that share this layout), the module, the module's exported entry point and the arguments
/// handed to it (UTF-8).
struct EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString modulePath;
    QByteArray entryPoint = KV_APP_ENTRY_SYMBOL;
    std::vector<std::string> arguments;

    /// The project of a folder laid out as the build lays out "data": "assets", "icudtl.dat" and
    /// "app.so" inside it.
    static EngineProject inFolder(const QString& folder);
};

/// The engine as the host sees it: loads the application module, asks its entry point for the root
/// view and keeps the channel messenger of the native plugins. `view()` is null when the module
/// could not be loaded or gave no view; `errorString()` then says why.
class ViewController {
public:
    /// Creates the engine for a view of `size` logical pixels, made inside `parentView` when given.
    ViewController(QSize size, EngineProject project, QWidget* parentView = nullptr);
    ~ViewController();

    /// The root view, and the native window the host embeds. On this platform the view is a widget
    /// that the host's window takes as its child, so both are the same object.
    QWidget* view() const { return m_view.data(); }
    QWidget* nativeWindow() const { return m_view.data(); }
    QString errorString() const { return m_error; }
    /// Whether the module gave no view because another running copy took over this start.
    bool handedOver() const { return m_handedOver; }
    ChannelMessenger* messenger() const { return m_messenger.get(); }

    /// The registrar a native plugin named `name` registers itself with.
    PluginRegistrar registrarForPlugin(const QString& name);
    /// The names of the plugins registrars were given to, in order.
    const QStringList& pluginNames() const { return m_pluginNames; }

    /// Offers an event of the host's top-level window to the module before the window handles it:
    /// the module's answer (true: consumed), or none when the module has no hook.
    std::optional<bool> handleTopLevelEvent(QEvent* event);
    /// Rereads the installed fonts after the system reported a change.
    void reloadSystemFonts();
    /// Calls `callback` once, after the view's next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    /// Schedules a new frame of the whole view, even when nothing changed.
    void forceRedraw();

    /// Called by the host for an exception that escaped an event handler.
    void reportToolkitError(std::exception_ptr e) const;

    /// Makes the engine's own output streams follow the process's standard output and error again
    /// (after the host has reopened them on another console).
    static void resyncOutputStreams();
    /// The dots per inch of the monitor nearest to `point` (96 at a scale of 1).
    static int monitorDpi(QPoint point);

private:
    EngineProject m_project;
    std::unique_ptr<ChannelMessenger> m_messenger;
    QLibrary m_library;
    QPointer<QWidget> m_view;
    QPointer<QObject> m_frameWatcher;
    QString m_error;
    QStringList m_pluginNames;
    bool m_handedOver = false;
    std::function<void(std::exception_ptr)> m_toolkitErrorHandler;
    std::function<bool(QEvent*)> m_topLevelEventHook;
    EngineApi m_api;
};

} // namespace kv
