// These cases change the wine prefix's registry and put it back.

#include "win_test.h"

#include "fake_module_controls.h"
#include "host_window.h"

#include <dwmapi.h>

using kv::win::EngineProject;
using kv::win::HostWindow;
using kv::win::Win32Window;

namespace {

constexpr DWORD kDarkModeAttribute = 20;

/// Every dark-mode request the window made: (window, value).
std::vector<std::pair<HWND, BOOL>> darkRequests;

HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    if (attribute == kDarkModeAttribute && size == sizeof(BOOL))
        darkRequests.emplace_back(window, *static_cast<const BOOL*>(value));
    return S_OK;
}

/// Keeps a registry value of the current user as it was, and puts it back when it goes.
class SavedValue {
public:
    SavedValue(const wchar_t* key, const wchar_t* name) : key(key), name(name) {
        DWORD size = sizeof(value);
        existed = ::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
    }
    ~SavedValue() {
        if (existed) set(value);
        else remove();
    }
    bool set(DWORD v) const {
        return ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &v, sizeof(v)) == ERROR_SUCCESS;
    }
    void remove() const {
        HKEY k = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
        ::RegDeleteValueW(k, name);
        ::RegCloseKey(k);
    }

private:
    const wchar_t* key;
    const wchar_t* name;
    DWORD value = 0;
    bool existed = false;
};

const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

} // namespace

// The theme value decides the title bar; a colour change reads it again; without it nothing is
// asked of the window manager.
KV_TEST(followsTheAppTheme) {
    Win32Window::SetWindowAttributeSeam(&recordAttribute);
    SavedValue saved(kThemeKey, L"AppsUseLightTheme");
    KV_REQUIRE(saved.set(0));
    FakeModule fake;
    KV_REQUIRE(fake.load());
    HostWindow window(EngineProject::InFolder(L"data"));
    KV_REQUIRE(window.Open(L"岚栖 (KalmoVessa)", {10, 10}, {1280, 720}));
    HWND handle = window.GetHandle();
    KV_CHECK_EQ(darkRequests.size(), size_t(1));
    KV_CHECK(darkRequests.size() == 1 && darkRequests[0].first == handle && darkRequests[0].second == TRUE);

    KV_REQUIRE(saved.set(1));
    ::SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    KV_CHECK_EQ(darkRequests.size(), size_t(2));
    KV_CHECK(darkRequests.size() == 2 && darkRequests[1].second == FALSE);

    saved.remove();
    ::SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    KV_CHECK_EQ(darkRequests.size(), size_t(2));
    Win32Window::SetWindowAttributeSeam(nullptr);
}

// With the system at 144 dpi (wine's LogPixels, read when a process starts) the window is created
// at 150 %: (15, 15) and 1920 by 1080.
KV_TEST(opensScaledAt144Dpi) {
    SavedValue saved(L"Control Panel\\Desktop", L"LogPixels");
    KV_REQUIRE(saved.set(144));
    KV_CHECK_EQ(kvtest::runProcess(kvtest::selfPath(), L"_windowAtSystemDpi"), 0);
}

KV_TEST(_windowAtSystemDpi) {
    FakeModule fake;
    KV_REQUIRE(fake.load());
    HostWindow window(EngineProject::InFolder(L"data"));
    KV_REQUIRE(window.Open(L"岚栖 (KalmoVessa)", {10, 10}, {1280, 720}));
    RECT r{};
    ::GetWindowRect(window.GetHandle(), &r);
    KV_CHECK_EQ(r, (RECT{15, 15, 15 + 1920, 15 + 1080}));
}

KV_TEST_MAIN
