#pragma once

#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

#include "engine_api.h"
#include "plugin_registrar.h"

class QWidget;

namespace kv {

/// Where the engine finds the application: the project folder ("data") with the module "app.so"
/// and its assets, and the arguments handed to the module's entry point.
struct EngineProject {
    QString folder = QStringLiteral("data");
    QStringList arguments;
    QString modulePath() const { return folder + QStringLiteral("/app.so"); }
    QString assetsPath() const { return folder + QStringLiteral("/assets"); }
};

/// Loads the application module and asks its entry point for the root view. `view()` is null when
/// the module could not be loaded or gave no view; `errorString()` then says why.
class ViewController {
public:
    explicit ViewController(EngineProject project);
    ~ViewController();

    QWidget* view() const { return m_view.data(); }
    QString errorString() const { return m_error; }
    /// Whether the module gave no view because another running copy took over this start.
    bool handedOver() const { return m_handedOver; }
    ChannelMessenger* messenger() const { return m_messenger.get(); }
    PluginRegistrar registrarForPlugin(const QString& name) const;

    /// Called by the host for an exception that escaped an event handler.
    void reportToolkitError(std::exception_ptr e) const;

private:
    EngineProject m_project;
    std::unique_ptr<ChannelMessenger> m_messenger;
    QLibrary m_library;
    QPointer<QWidget> m_view;
    QString m_error;
    bool m_handedOver = false;
    std::function<void(std::exception_ptr)> m_toolkitErrorHandler;
    EngineApi m_api;
};

} // namespace kv
