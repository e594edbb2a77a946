/*
 * Wraps one native top-level window in a C++ object. `Open` registers the shared window class when
 * needed and hands the object's pointer to the system, `WindowProcedure` stores that pointer with
 * the native window, and later messages go through it to the virtual `HandleMessage`. Closing runs
 * the same way from either side: `Close` destroys the native window, and a window destroyed by the
 * system calls `Close`. The class registration, the count of live objects and the two theme
 * functions are shared by the whole process.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include "resource.h"

// Not in every SDK's headers: the attribute that asks for the dark title bar (Windows 10 20H1 on).
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace kv::win {

namespace {

constexpr const wchar_t kWindowClassName[] = L"KALMO_VESSA_WINDOW";
constexpr const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Counts C++ objects, not native windows, so an object that was never opened also keeps the class
// registered. Neither variable is locked: windows must be created, opened and destroyed on one
// thread.
int liveWindowCount = 0;
bool classRegistered = false;

Win32Window::SetWindowAttributeFunction setWindowAttribute = &DwmSetWindowAttribute;
Win32Window::ReadLightThemeFunction readLightTheme = &Win32Window::ReadAppsUseLightTheme;

int Scale(int value, double scale) {
    return static_cast<int>(value * scale);
}

/// Scales the non-client area with the monitor where the system offers it (Windows 10 1607 on).
/// User32 is already loaded in every window process.
void EnableFullDpiSupportIfAvailable(HWND window) {
    HMODULE user32 = ::GetModuleHandleW(L"User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    // Looked up at run time, because a direct link to a function the system lacks would keep the
    // program from starting.
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
}

} // namespace

// Origin and size are scaled separately and then added, so the window's size does not depend on
// where it stands. At 120 dpi the scale is 1.25: origin 10, 10 with size 1280 x 720 gives left and
// top 12 (from 12.5), right 12 + 1600 = 1612 and bottom 12 + 900 = 912.
RECT ScaledWindowRect(Point origin, Size size, UINT dpi) {
    const double scale = dpi / 96.0;
    return RECT{Scale(origin.x, scale), Scale(origin.y, scale), Scale(origin.x, scale) + Scale(size.width, scale),
                Scale(origin.y, scale) + Scale(size.height, scale)};
}

Win32Window::Win32Window() {
    ++liveWindowCount;
}

Win32Window::~Win32Window() {
    // Counted down before `Close`, which removes the window class only when it finds the count at
    // zero.
    --liveWindowCount;
    Close();
}

bool Win32Window::Open(const std::wstring& title, Point origin, Size size) {
    Close();
    if (!classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        ::RegisterClassW(&windowClass);
        classRegistered = true;
    }
    const POINT target{origin.x, origin.y};
    // The window does not exist yet, so the monitor is chosen by the unscaled origin; a point
    // outside every monitor takes the nearest one.
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96, dpiY = 96;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) dpiX = 96;
    const RECT r = ScaledWindowRect(origin, size, dpiX);
    // The style lacks `WS_VISIBLE`, so the window stays hidden until `Reveal`. The last argument
    // comes back to `WindowProcedure` in `WM_NCCREATE`.
    HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplySystemTheme(window);
    // When this answers false the native window still exists; it goes with the next `Close` or
    // with the object.
    return OnOpened();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableFullDpiSupportIfAvailable(window);
        // Set here because messages such as `WM_SIZE` arrive before `CreateWindowExW` returns, and
        // their handlers already need the handle. Anything sent before `WM_NCCREATE` finds no
        // stored pointer and gets the default handling.
        static_cast<Win32Window*>(create->lpCreateParams)->windowHandle = window;
    } else if (auto self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that `Close` does not destroy a window that is already being
        // destroyed.
        windowHandle = nullptr;
        Close();
        if (exitOnClose) ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle already fitted to the new monitor's dpi, so nothing is
        // scaled again here.
        auto suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (contentHandle) {
            const RECT client = ClientBounds();
            ::MoveWindow(contentHandle, client.left, client.top, client.right - client.left,
                         client.bottom - client.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (contentHandle) ::SetFocus(contentHandle);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(windowHandle);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// `DestroyWindow` sends `WM_DESTROY` before it returns, and its handler calls `Close` again.
// `OnClosing` can therefore run more than once for one window, and also before the first opening,
// so overrides must tolerate repeated calls.
void Win32Window::Close() {
    OnClosing();
    if (windowHandle) {
        HWND window = windowHandle;
        windowHandle = nullptr;
        ::DestroyWindow(window);
    }
    if (liveWindowCount == 0 && classRegistered) {
        ::UnregisterClassW(kWindowClassName, nullptr);
        classRegistered = false;
    }
}

void Win32Window::Reveal() {
    if (windowHandle) ::ShowWindow(windowHandle, SW_SHOWNORMAL);
}

void Win32Window::AttachContent(HWND child) {
    contentHandle = child;
    ::SetParent(child, windowHandle);
    const RECT client = ClientBounds();
    ::MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    ::SetFocus(child);
}

void Win32Window::SetExitOnClose(bool flag) {
    exitOnClose = flag;
}

RECT Win32Window::ClientBounds() const {
    // Starts zeroed, so without a window the answer is an empty rectangle.
    RECT client{};
    ::GetClientRect(windowHandle, &client);
    return client;
}

bool Win32Window::OnOpened() {
    return true;
}

void Win32Window::OnClosing() {}

bool Win32Window::ReadAppsUseLightTheme(DWORD* value) {
    DWORD size = sizeof(*value);
    // The type filter makes a value that is not a DWORD fail like a missing one.
    return ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, value, &size) ==
           ERROR_SUCCESS;
}

void Win32Window::ApplySystemTheme(HWND window) {
    DWORD light = 1;
    // An unreadable setting leaves the title bar as it is.
    if (!readLightTheme(&light)) return;
    const BOOL dark = light == 0;
    setWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

void Win32Window::SetWindowAttributeSeam(SetWindowAttributeFunction function) {
    setWindowAttribute = function ? function : &DwmSetWindowAttribute;
}

void Win32Window::SetReadLightThemeSeam(ReadLightThemeFunction function) {
    readLightTheme = function ? function : &Win32Window::ReadAppsUseLightTheme;
}

} // namespace kv::win
