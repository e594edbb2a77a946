#include "view_controller.h"

#include <QFileInfo>
#include <QWidget>

#include "platform/error_hooks.h"
#include "platform/method_channel.h"

namespace kv {

ViewController::ViewController(EngineProject project)
    : m_project(std::move(project)), m_messenger(std::make_unique<ChannelMessenger>()) {
    const QString path = QFileInfo(m_project.modulePath()).absoluteFilePath();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("Application module not found: ") + path;
        return;
    }
    m_library.setFileName(path);
    // Default (lazy) binding: a function of the module is bound on its first call, so the start
    // does not bind the thousands the first frame never calls.
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return;
    }
    auto entry = reinterpret_cast<KvAppEntryPoint>(m_library.resolve(KV_APP_ENTRY_SYMBOL));
    if (!entry) {
        m_error = QStringLiteral("Entry point missing in ") + path;
        return;
    }
    m_api.messenger = m_messenger.get();
    m_api.assetsPath = m_project.assetsPath();
    m_api.arguments = m_project.arguments;
    m_api.setToolkitErrorHandler = [this](std::function<void(std::exception_ptr)> h) {
        m_toolkitErrorHandler = std::move(h);
    };
    m_api.handOver = [this] { m_handedOver = true; };
    m_view = entry(&m_api);
    if (!m_view && !m_handedOver) m_error = QStringLiteral("The application module gave no view");
}

ViewController::~ViewController() {
    // The view belongs to the module's code: delete it while the module is still loaded.
    delete m_view.data();
    m_toolkitErrorHandler = nullptr;
}

PluginRegistrar ViewController::registrarForPlugin(const QString& name) const {
    return PluginRegistrar(name, m_messenger.get());
}

void ViewController::reportToolkitError(std::exception_ptr e) const {
    if (m_toolkitErrorHandler) m_toolkitErrorHandler(e);
    else ErrorHooks::reportToolkitError(e);
}

} // namespace kv
