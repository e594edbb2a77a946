// A stand-in application module for the Windows host's tests: a plain DLL with the engine's C
// interface. Its view is a child window; a "frame" is a message it posts to that window, and the
// next-frame callback runs when that message arrives. It records every call, and switches make it
// fail or behave as a test needs:
//   exported FakeModule* functions, for tests that load it in their own process;
//   KV_FAKE_MODULE_FAILURE ("no_controller", "no_engine", "no_view"), KV_FAKE_MODULE_RECORD (a file
//   that gets the entry point's arguments, one UTF-8 line each) and KV_FAKE_MODULE_CLOSE (close
//   the window after the first frame), for tests that start the program.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_embedding.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

struct KvPluginRegistrar {
    std::string name;
};

// The callback is one-shot: deliverFrame clears it before running it, so a host that wants another
// frame must set it again. The registrars sit behind unique_ptr and live as long as the engine, so
// a pointer handed out by getRegistrarForPlugin stays good while more names are added.
struct KvEngine {
    KvFrameCallback callback = nullptr;
    void* userData = nullptr;
    std::map<std::string, std::unique_ptr<KvPluginRegistrar>> registrars;
};

struct KvView {
    HWND window = nullptr;
};

// The engine and view are held by value, so the references given out by getEngine and getView
// point into this object and die with it in destroyViewController.
struct KvViewController {
    KvEngine engine;
    KvView view;
    HWND holder = nullptr;
    bool hasEngine = true;
    bool hasView = true;
};

namespace {

constexpr UINT kFrameMessage = WM_APP + 7;
constexpr wchar_t kViewClass[] = L"KV_FAKE_VIEW";

// Shared by the engine interface and the FakeModule controls. The controller pointer does not own:
// it names the controller created last, until that one is destroyed.
struct State {
    std::string calls;
    std::string failure;
    bool holdFrames = false;
    bool framePending = false;
    bool closeAfterFrame = false;
    std::map<UINT, LRESULT> answers;
    KvViewController* controller = nullptr;
};

State& state() {
    static State s;
    return s;
}

void record(const std::string& call) {
    state().calls += call + "\n";
}

// An unset variable, an empty one and one too long for the buffer all give an empty string. On
// success n leaves out the terminating null, so the converted text has none to strip.
std::string environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    if (n == 0 || n >= 1024) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, value, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, value, int(n), out.data(), size, nullptr, nullptr);
    return out;
}

void deliverFrame(HWND view) {
    State& s = state();
    if (s.holdFrames) {
        // Frames that arrive while held collapse into this one flag, so letting go posts a single
        // frame however many were asked for.
        s.framePending = true;
        return;
    }
    // A frame message for a view that does not belong to the current controller is dropped without
    // a record.
    if (!s.controller || s.controller->view.window != view) return;
    KvEngine& engine = s.controller->engine;
    record("frame");
    if (!engine.callback) return;
    // Copied and cleared before the call, so that a callback which asks for the next frame from
    // inside itself does not have its request wiped afterwards.
    KvFrameCallback callback = engine.callback;
    engine.callback = nullptr;
    record("frame callback");
    callback(engine.userData);
    // Posted, not sent, so the window is closed only after this call has returned. The view is a
    // child, hence the climb to its root window. A frame without a callback returned earlier and
    // never closes anything.
    if (s.closeAfterFrame) ::PostMessageW(::GetAncestor(view, GA_ROOT), WM_CLOSE, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kFrameMessage) {
        deliverFrame(window);
        return 0;
    }
    // BeginPaint validates the dirty area; without it Windows would keep sending WM_PAINT.
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(window, &ps);
        ::FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::EndPaint(window, &ps);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Looks the module up by the address of a function inside it, because a lookup with a null name
// would give the program's handle, not this DLL's. The reference count is left alone, so nothing
// has to be freed.
HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&viewProcedure), &module);
    return module;
}

// Reads the environment switches, writes the record file, then builds the controller with a view
// window inside a hidden holder and posts the first frame.
KvViewControllerRef createViewController(int width, int height, const KvEngineProject* project) {
    State& s = state();
    // A failure set through FakeModuleSetFailure wins over the environment, which is read only
    // while none is set.
    if (s.failure.empty()) s.failure = environment(L"KV_FAKE_MODULE_FAILURE");
    s.closeAfterFrame = !environment(L"KV_FAKE_MODULE_CLOSE").empty();
    record("create " + std::to_string(width) + "x" + std::to_string(height));
    std::string arguments;
    for (int i = 0; i < project->argument_count; ++i) arguments += std::string(project->arguments[i]) + "\n";
    // The call log gets only the number of arguments; their text goes to the record file.
    record("arguments " + std::to_string(project->argument_count));
    const std::string file = environment(L"KV_FAKE_MODULE_RECORD");
    if (!file.empty()) {
        // UTF-16 never needs more units than UTF-8 needs bytes, so the byte count plus a null is
        // room enough. The returned count includes the null, hence the minus one: "C:\é" has 5
        // bytes, gets 6 units, returns 5 and is cut to 4.
        std::wstring path(file.size() + 1, L'\0');
        path.resize(size_t(::MultiByteToWideChar(CP_UTF8, 0, file.c_str(), -1, path.data(), int(path.size())) - 1));
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(h, arguments.data(), DWORD(arguments.size()), &written, nullptr);
            ::CloseHandle(h);
        }
    }
    // Comes after the record file is written, so the arguments are kept even when creation is made
    // to fail.
    if (s.failure == "no_controller") return nullptr;

    auto controller = new KvViewController;
    // These two failures still return a controller; the host sees null only from getEngine or
    // getView, and must still destroy what it got.
    controller->hasEngine = s.failure != "no_engine";
    controller->hasView = s.failure != "no_view";
    if (controller->hasView) {
        WNDCLASSW c{};
        c.lpfnWndProc = viewProcedure;
        c.hInstance = moduleInstance();
        c.lpszClassName = kViewClass;
        ::RegisterClassW(&c); // fails harmlessly when already registered
        // A child window needs a parent when it is created, so this hidden popup holds the view
        // until the host moves it into its own window.
        controller->holder = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                               nullptr, nullptr);
        controller->view.window = ::CreateWindowExW(0, kViewClass, L"view", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                                    controller->holder, nullptr, moduleInstance(), nullptr);
        // The first frame.
        ::PostMessageW(controller->view.window, kFrameMessage, 0, 0);
    }
    s.controller = controller;
    return controller;
}

void destroyViewController(KvViewControllerRef controller) {
    record("destroy");
    if (state().controller == controller) state().controller = nullptr;
    // The view may already be gone, since destroying a parent window destroys its children, so its
    // handle is checked first.
    if (controller->view.window && ::IsWindow(controller->view.window)) ::DestroyWindow(controller->view.window);
    if (controller->holder) ::DestroyWindow(controller->holder);
    delete controller;
}

KvEngineRef getEngine(KvViewControllerRef controller) {
    return controller->hasEngine ? &controller->engine : nullptr;
}

KvViewRef getView(KvViewControllerRef controller) {
    return controller->hasView ? &controller->view : nullptr;
}

HWND getNativeWindow(KvViewRef view) {
    return view->window;
}

// Logs each message in hex, so WM_SIZE becomes "message 0x0005". The result is written only when
// FakeModuleAnswer has set an answer; otherwise FALSE leaves the message to the host.
BOOL handleTopLevelWindowProc(KvViewControllerRef, HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
    char text[32];
    snprintf(text, sizeof text, "message 0x%04X", message);
    record(text);
    const auto answer = state().answers.find(message);
    if (answer == state().answers.end()) return FALSE;
    *result = answer->second;
    return TRUE;
}

void reloadSystemFonts(KvEngineRef) {
    record("reload fonts");
}

// Only stores the callback, replacing one that has not run yet. It schedules no frame: the
// callback waits for the next frame message, such as the one forceRedraw posts.
BOOL setNextFrameCallback(KvEngineRef engine, KvFrameCallback callback, void* userData) {
    record("set frame callback");
    engine->callback = callback;
    engine->userData = userData;
    return TRUE;
}

void forceRedraw(KvViewControllerRef controller) {
    record("redraw");
    if (controller->view.window) ::PostMessageW(controller->view.window, kFrameMessage, 0, 0);
}

KvPluginRegistrarRef getRegistrarForPlugin(KvEngineRef engine, const char* name) {
    record(std::string("registrar ") + name);
    // Asking again for the same name finds the filled slot and gives the same registrar.
    auto& slot = engine->registrars[name];
    if (!slot) slot = std::make_unique<KvPluginRegistrar>(KvPluginRegistrar{name});
    return slot.get();
}

void resyncOutputStreams() {
    record("resync streams");
}

// The entries are matched by position, so they must keep the order of the fields in
// KvEngineEmbedding.
const KvEngineEmbedding embedding{
    sizeof(KvEngineEmbedding), createViewController, destroyViewController, getEngine,         getView,
    getNativeWindow,           handleTopLevelWindowProc, reloadSystemFonts, setNextFrameCallback, forceRedraw,
    getRegistrarForPlugin,     resyncOutputStreams,
};

} // namespace

FAKE_EXPORT const KvEngineEmbedding* kalmo_vessa_engine_embedding() {
    return &embedding;
}

// Controls for tests in the same process.
FAKE_EXPORT const char* FakeModuleCalls() {
    // The pointer is into the live log: copy the text before the next recorded call or clear.
    return state().calls.c_str();
}
FAKE_EXPORT void FakeModuleClearCalls() {
    state().calls.clear();
}
FAKE_EXPORT void FakeModuleSetFailure(const char* failure) {
    state().failure = failure ? failure : "";
}
FAKE_EXPORT void FakeModuleHoldFrames(BOOL hold) {
    State& s = state();
    s.holdFrames = hold;
    // Posts a frame only if one was held back; letting go with none pending does nothing.
    if (!hold && s.framePending && s.controller && s.controller->view.window) {
        s.framePending = false;
        ::PostMessageW(s.controller->view.window, kFrameMessage, 0, 0);
    }
}
FAKE_EXPORT void FakeModuleAnswer(UINT message, LRESULT result) {
    // The answer holds for every later message of this number until it is replaced or
    // FakeModuleForgetAnswers is called.
    state().answers[message] = result;
}
FAKE_EXPORT void FakeModuleForgetAnswers() {
    state().answers.clear();
}
FAKE_EXPORT const char* FakeModuleRegistrarName(KvPluginRegistrarRef registrar) {
    return registrar ? registrar->name.c_str() : "";
}
FAKE_EXPORT HWND FakeModuleViewWindow() {
    return state().controller ? state().controller->view.window : nullptr;
}
