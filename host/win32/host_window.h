#pragma once

#include <string>
#include <vector>

#include "engine_embedding.h"
#include "win32_window.h"

namespace kv::win {

/// Where the engine finds the application, relative to the program's folder: the module's assets,
/// the ICU data file and the module, and the entry point's arguments (UTF-8).
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring modulePath;
    std::string entryPoint;
    std::vector<std::string> arguments;

    /// The project of the folder `folder`: "assets", "icudtl.dat" and "app.so" inside it.
    static EngineProject InFolder(const std::wstring& folder);
};

/// The program's window: embeds the engine's view as its content, registers the native plugins and
/// shows itself once the engine has drawn its first frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

protected:
    bool OnOpened() override;
    void OnClosing() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    static void RegisterNativePlugins(const KvEngineEmbedding* embedding, KvEngineRef engine);
    void DestroyViewController();

    EngineProject project;
    const KvEngineEmbedding* embedding = nullptr;
    KvViewControllerRef viewController = nullptr;
};

} // namespace kv::win
