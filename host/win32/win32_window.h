#pragma once

#include <windows.h>

#include <string>

namespace kv::win {

struct Point {
    int x;
    int y;
};
struct Size {
    int width;
    int height;
};

/// The rectangle of a window at `origin` with `size` in logical pixels on a monitor of `dpi`:
/// every value scaled by dpi / 96 and truncated toward zero.
RECT ScaledWindowRect(Point origin, Size size, UINT dpi);

/// A top-level window: registers its class once per process, opens DPI-scaled and hidden, follows
/// the person's light or dark app theme in the title bar, hands its messages to `HandleMessage`
/// and keeps one child window filling its client area.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    /// Creates the window (closing any earlier one); true when it exists and `OnOpened` kept it.
    bool Open(const std::wstring& title, Point origin, Size size);
    /// Destroys the native window.
    void Close();
    /// Shows the window in its normal state.
    void Reveal();
    /// Makes `child` the content: parented here, filling the client area, with the focus.
    void AttachContent(HWND child);
    /// Whether destroying the window posts the quit message.
    void SetExitOnClose(bool exitOnClose);
    RECT ClientBounds() const;
    HWND GetHandle() const { return windowHandle; }

    /// Asks the desktop window manager for a dark title bar when the person's app theme is dark.
    static void ApplySystemTheme(HWND window);

    /// Seams of the theme: how the attribute is set and how the theme value is read (answers
    /// false when it cannot be read). Tests replace them; null restores the system's.
    using SetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    using ReadLightThemeFunction = bool (*)(DWORD* value);
    static void SetWindowAttributeSeam(SetWindowAttributeFunction function);
    static void SetReadLightThemeSeam(ReadLightThemeFunction function);
    /// Reads "AppsUseLightTheme" of the current user.
    static bool ReadAppsUseLightTheme(DWORD* value);

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened();
    virtual void OnClosing();

private:
    bool exitOnClose = false;
    HWND windowHandle = nullptr;
    HWND contentHandle = nullptr;
};

} // namespace kv::win
