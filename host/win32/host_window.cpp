/*
 * Connects the host's window to the engine that runs inside the application module. Opening the
 * window obtains the module's function table, creates a view controller sized to the client area,
 * registers the native plugins, attaches the engine's window as content and reveals the host
 * window after a drawn frame. From then on messages are offered to the engine before the base
 * window. While viewController is null, messages skip the engine and DestroyViewController() does
 * nothing.
 */
#include "host_window.h"

#include "engine_module.h"
#include "native_plugins.h"

#include <cstdio>

namespace kv::win {

namespace {

/// The project's relative paths against the program's folder (the only place modules load from).
std::wstring Resolved(const std::wstring& path) {
    // A drive letter or a leading backslash marks a path to use as it is, such as "C:\x";
    // "data\assets" is joined to the program's folder, which already ends in a backslash.
    if (path.size() > 1 && (path[1] == L':' || path[0] == L'\\')) return path;
    return EngineModule::ProgramFolder() + path;
}

} // namespace

EngineProject EngineProject::InFolder(const std::wstring& folder) {
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.modulePath = folder + L"\\app.so";
    return project;
}

HostWindow::HostWindow(EngineProject project) : project(std::move(project)) {}

HostWindow::~HostWindow() {
    DestroyViewController();
}

bool HostWindow::OnOpened() {
    if (!Win32Window::OnOpened()) return false;
    embedding = EngineModule::Embedding();
    if (!embedding) {
        const std::wstring line = L"[Host] " + EngineModule::Error() + L"\n";
        ::OutputDebugStringW(line.c_str());
        std::fputws(line.c_str(), stderr);
        return false;
    }

    const RECT frame = ClientBounds();
    const std::wstring assets = Resolved(project.assetsPath);
    const std::wstring icu = Resolved(project.icuDataPath);
    const std::wstring module = Resolved(project.modulePath);
    // These pointers, like those to the three path strings, borrow from objects that must stay
    // alive and unchanged until CreateViewController returns.
    std::vector<const char*> arguments;
    for (const std::string& a : project.arguments) arguments.push_back(a.c_str());
    KvEngineProject desc{};
    desc.struct_size = sizeof(desc);
    desc.assets_path = assets.c_str();
    desc.icu_data_path = icu.c_str();
    desc.module_path = module.c_str();
    desc.entry_point = project.entryPoint.empty() ? nullptr : project.entryPoint.c_str();
    desc.argument_count = int(arguments.size());
    desc.arguments = arguments.data();

    DestroyViewController();
    viewController = embedding->CreateViewController(frame.right - frame.left, frame.bottom - frame.top, &desc);
    if (!viewController) return false;
    KvEngineRef engine = embedding->GetEngine(viewController);
    KvViewRef view = embedding->GetView(viewController);
    // The controller stays in viewController on this failure, and OnClosing() or the destructor
    // destroys it.
    if (!engine || !view) return false;
    RegisterNativePlugins(embedding, engine);
    AttachContent(embedding->GetNativeWindow(view));
    // Shown with content: once the engine has drawn its next frame. The forced redraw makes sure a
    // frame comes even when the first one was drawn before the callback was set.
    embedding->SetNextFrameCallback(
        engine, [](void* self) { static_cast<HostWindow*>(self)->Reveal(); }, this);
    embedding->ForceRedraw(viewController);
    return true;
}

void HostWindow::OnClosing() {
    DestroyViewController();
}

void HostWindow::DestroyViewController() {
    if (!viewController) return;
    KvViewControllerRef controller = viewController;
    // Cleared before the engine is torn down: a message that reaches HandleMessage() meanwhile
    // must no longer be passed to a controller being destroyed. It also makes a second call do
    // nothing, as when the destructor follows OnClosing().
    viewController = nullptr;
    embedding->DestroyViewController(controller);
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The engine sees every top-level message first and may answer it.
    if (viewController) {
        LRESULT result = 0;
        if (embedding->HandleTopLevelWindowProc(viewController, window, message, wparam, lparam, &result))
            return result;
    }
    // Reached only when the engine did not answer the message itself; the base window still
    // receives it afterwards.
    if (message == WM_FONTCHANGE && viewController) embedding->ReloadSystemFonts(embedding->GetEngine(viewController));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::RegisterNativePlugins(const KvEngineEmbedding* embedding, KvEngineRef engine) {
    // Fixed order: time zone, audio recorder, speech recognition, URL launcher, share.
    TimeZonePluginRegisterWithRegistrar(embedding->GetRegistrarForPlugin(engine, "TimeZonePlugin"));
    AudioRecorderPluginRegisterWithRegistrar(embedding->GetRegistrarForPlugin(engine, "AudioRecorderPlugin"));
    SpeechRecognitionPluginRegisterWithRegistrar(embedding->GetRegistrarForPlugin(engine, "SpeechRecognitionPlugin"));
    UrlLauncherPluginRegisterWithRegistrar(embedding->GetRegistrarForPlugin(engine, "UrlLauncherPlugin"));
    SharePluginRegisterWithRegistrar(embedding->GetRegistrarForPlugin(engine, "SharePlugin"));
}

} // namespace kv::win
