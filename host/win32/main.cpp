#include <windows.h>
#include <objbase.h>

#include "host_window.h"
#include "utils.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Output goes to the console of the parent process, or to a console of its own under a
    // debugger; started from the desktop the program has none.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) kv::win::OpenDebugConsole();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    kv::win::EngineProject project = kv::win::EngineProject::InFolder(L"data");
    project.arguments = kv::win::CommandLineArguments();

    auto window = new kv::win::HostWindow(std::move(project));
    if (!window->Open(L"岚栖 (KalmoVessa)", {10, 10}, {1280, 720})) {
        delete window;
        return EXIT_FAILURE;
    }
    window->SetExitOnClose(true);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
    delete window;
    return EXIT_SUCCESS;
}
