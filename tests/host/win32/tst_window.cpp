#include "win_test.h"

#include "fake_module_controls.h"
#include "host_window.h"
#include "native_plugins.h"

using kv::win::EngineProject;
using kv::win::HostWindow;
using kv::win::Win32Window;

namespace {

FakeModule fake;

// The registration functions record the order they ran in and the registrar each one got.
std::vector<std::string> registrations;

void registered(const char* plugin, KvPluginRegistrarRef registrar) {
    registrations.push_back(std::string(plugin) + " " + fake.registrarName(registrar));
}

bool noTheme(DWORD*) {
    return false;
}

/// A host window of the fake module, opened; the caller checks `opened`.
struct OpenedWindow {
    HostWindow* window = nullptr;
    bool opened = false;
    explicit OpenedWindow(const char* failure = "", bool holdFrames = false) {
        fake.setFailure(failure);
        fake.holdFrames(holdFrames);
        fake.clearCalls();
        registrations.clear();
        window = new HostWindow(EngineProject::InFolder(L"data"));
        opened = window->Open(L"岚栖 (KalmoVessa)", {10, 10}, {1280, 720});
    }
    ~OpenedWindow() {
        delete window;
        fake.holdFrames(FALSE);
        fake.setFailure("");
    }
    HWND handle() const { return window->GetHandle(); }
};

RECT clientOf(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r;
}

RECT childRect(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

extern "C" {
void TimeZonePluginRegisterWithRegistrar(KvPluginRegistrarRef r) { registered("TimeZone", r); }
void AudioRecorderPluginRegisterWithRegistrar(KvPluginRegistrarRef r) { registered("AudioRecorder", r); }
void SpeechRecognitionPluginRegisterWithRegistrar(KvPluginRegistrarRef r) { registered("SpeechRecognition", r); }
void UrlLauncherPluginRegisterWithRegistrar(KvPluginRegistrarRef r) { registered("UrlLauncher", r); }
void SharePluginRegisterWithRegistrar(KvPluginRegistrarRef r) { registered("Share", r); }
}

KV_TEST(loadsTheFakeModule) {
    KV_REQUIRE(fake.load());
    // The theme is another program's business here.
    Win32Window::SetReadLightThemeSeam(&noTheme);
}

// The window opens hidden with the view as its content, registers the plugins in order with the
// registrar of each one's name, and shows itself at the engine's frame.
KV_TEST(opensHiddenUntilTheFirstFrame) {
    OpenedWindow w("", true);
    KV_REQUIRE(w.opened);
    KV_CHECK_EQ(registrations, (std::vector<std::string>{"TimeZone TimeZonePlugin", "AudioRecorder AudioRecorderPlugin",
                                                         "SpeechRecognition SpeechRecognitionPlugin",
                                                         "UrlLauncher UrlLauncherPlugin", "Share SharePlugin"}));
    const RECT client = clientOf(w.handle());
    KV_CHECK(fake.called("create " + std::to_string(client.right) + "x" + std::to_string(client.bottom)));
    HWND view = fake.viewWindow();
    KV_CHECK_EQ(::GetParent(view), w.handle());
    KV_CHECK_EQ(childRect(view), client);
    KV_CHECK(fake.called("set frame callback"));
    KV_CHECK(fake.called("redraw"));
    // No frame, no window.
    kvtest::drainMessages();
    KV_CHECK(!::IsWindowVisible(w.handle()));
    fake.holdFrames(FALSE);
    KV_CHECK(kvtest::waitUntil([&] { return ::IsWindowVisible(w.handle()) != FALSE; }));
    KV_CHECK(fake.called("frame callback"));
    wchar_t title[64] = {};
    ::GetWindowTextW(w.handle(), title, 64);
    KV_CHECK_EQ(kvtest::utf8(title), std::string("岚栖 (KalmoVessa)"));
}

KV_TEST(keepsTheViewFillingTheClientArea) {
    OpenedWindow w;
    KV_REQUIRE(w.opened);
    KV_REQUIRE(kvtest::waitUntil([&] { return ::IsWindowVisible(w.handle()) != FALSE; }));
    HWND view = fake.viewWindow();
    for (const SIZE size : {SIZE{900, 600}, SIZE{1500, 1000}, SIZE{640, 480}}) {
        ::SetWindowPos(w.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        kvtest::drainMessages();
        kvtest::currentRow() = std::to_string(size.cx) + "x" + std::to_string(size.cy);
        KV_CHECK_EQ(childRect(view), clientOf(w.handle()));
    }
    kvtest::currentRow().clear();
    // A move to a monitor of another scale: the window takes the rectangle the system suggests.
    RECT suggested{30, 40, 30 + 1920, 40 + 1080};
    ::SendMessageW(w.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    ::GetWindowRect(w.handle(), &now);
    KV_CHECK_EQ(now, suggested);
    kvtest::drainMessages();
    KV_CHECK_EQ(childRect(view), clientOf(w.handle()));
}

// Every top-level message goes to the engine first; its answer is the message's answer.
KV_TEST(offersMessagesToTheEngineFirst) {
    OpenedWindow w;
    KV_REQUIRE(w.opened);
    fake.answer(WM_APP + 40, 1234);
    KV_CHECK_EQ(::SendMessageW(w.handle(), WM_APP + 40, 0, 0), LRESULT(1234));
    KV_CHECK(fake.called("message 0x" + [] {
        char t[8];
        snprintf(t, sizeof t, "%04X", WM_APP + 40);
        return std::string(t);
    }()));
    // An answered size message never reaches the window: the view keeps its size.
    HWND view = fake.viewWindow();
    const RECT before = childRect(view);
    fake.answer(WM_SIZE, 0);
    ::SetWindowPos(w.handle(), nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    KV_CHECK_EQ(childRect(view), before);
    KV_CHECK(fake.called("message 0x0005"));
    // Unanswered, a message gets the window's own handling.
    fake.forgetAnswers();
    ::SetWindowPos(w.handle(), nullptr, 0, 0, 800, 560, SWP_NOMOVE | SWP_NOZORDER);
    KV_CHECK_EQ(childRect(view), clientOf(w.handle()));
    fake.clearCalls();
    ::SendMessageW(w.handle(), WM_FONTCHANGE, 0, 0);
    KV_CHECK(fake.called("message 0x001D"));
    KV_CHECK(fake.called("reload fonts"));
}

// No engine, or no view: Open fails, and the window goes with the object.
KV_TEST(failsWithoutEngineOrView) {
    for (const char* failure : {"no_controller", "no_engine", "no_view"}) {
        kvtest::currentRow() = failure;
        HWND handle = nullptr;
        {
            OpenedWindow w(failure);
            KV_CHECK(!w.opened);
            handle = w.handle();
            KV_CHECK(!::IsWindowVisible(handle));
        }
        KV_CHECK(!::IsWindow(handle));
        KV_CHECK(failure == std::string("no_controller") || fake.called("destroy"));
    }
}

// Closing destroys the view controller before the window, and with SetExitOnClose the quit message
// follows.
KV_TEST(closingPostsQuit) {
    OpenedWindow w;
    KV_REQUIRE(w.opened);
    w.window->SetExitOnClose(true);
    ::PostMessageW(w.handle(), WM_CLOSE, 0, 0);
    bool quit = false;
    const ULONGLONG end = ::GetTickCount64() + 20000;
    MSG msg;
    while (!quit && ::GetTickCount64() < end) {
        if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_TIMEOUT) continue;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            else ::DispatchMessageW(&msg);
        }
    }
    KV_CHECK(quit);
    KV_CHECK(fake.called("destroy"));
    KV_CHECK(!w.window->GetHandle());
}

KV_TEST_MAIN
