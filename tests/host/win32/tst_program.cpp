// The built program, started as a new process with the fake module beside it, and its resources.

#include "win_test.h"

#include <string>

namespace {

// Keeps the trailing backslash, so a file name can be appended directly: "C:\bin\tst.exe" gives
// "C:\bin\".
std::wstring binFolder() {
    const std::wstring path = kvtest::selfPath();
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring program() {
    return binFolder() + L"kalmo_vessa.exe";
}

// Borrows both strings, so they must outlive the call to run.
struct Env {
    const wchar_t* name;
    const wchar_t* value;
};

/// Runs `exe` with `arguments` and the variables `env` set; answers its exit code (or -1).
int run(const std::wstring& exe, const std::wstring& arguments, std::initializer_list<Env> env) {
    // The child inherits the variables; they go again once it has ended.
    for (const Env& e : env) ::SetEnvironmentVariableW(e.name, e.value);
    const int code = kvtest::runProcess(exe, arguments);
    // A null value deletes the variable, so one run's switches do not leak into the next.
    for (const Env& e : env) ::SetEnvironmentVariableW(e.name, nullptr);
    return code;
}

// Answers "<missing>" when the file cannot be opened, so a file never written differs from an
// empty one. A single read takes at most 65536 bytes, and the text is then cut to what was read.
std::string readFile(const std::wstring& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string text(1 << 16, '\0');
    DWORD read = 0;
    ::ReadFile(h, text.data(), DWORD(text.size()), &read, nullptr);
    ::CloseHandle(h);
    text.resize(read);
    return text;
}

std::wstring tempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends the folder with a backslash, so the name follows without one.
    return std::wstring(folder) + name;
}

std::string versionString(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The strings are stored per language and code page, and this names the one block searched; a
    // string present only under another block reads as "<absent>".
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    if (!::VerQueryValueW(info.data(), query.c_str(), &value, &length) || !value) return "<absent>";
    return kvtest::utf8(static_cast<const wchar_t*>(value));
}

} // namespace

// The arguments after the program's name reach the module in order, in UTF-8; closing the window
// ends the program with 0.
KV_TEST(startsWithItsArgumentsAndEndsWithZero) {
    // Any file left by an earlier run is deleted first, so the text read below can only come from
    // this one.
    const std::wstring record = tempPath(L"kv_fake_module_arguments.txt");
    ::DeleteFileW(record.c_str());
    // The quotes keep "b c" together, so three arguments make three lines. Without the close
    // switch the window would stay open and the program would not end by itself.
    const int code = run(program(), L"a \"b c\" 中文",
                         {{L"KV_FAKE_MODULE_RECORD", record.c_str()}, {L"KV_FAKE_MODULE_CLOSE", L"1"}});
    KV_CHECK_EQ(code, 0);
    KV_CHECK_EQ(readFile(record), std::string("a\nb c\n中文\n"));
    ::DeleteFileW(record.c_str());
}

KV_TEST(endsWithOneWithoutAView) {
    // Each value makes a different step of the module's start answer null, and all must end in the
    // same exit code. The row names the case in a failed check.
    for (const wchar_t* failure : {L"no_view", L"no_engine", L"no_controller"}) {
        kvtest::currentRow() = kvtest::utf8(failure);
        KV_CHECK_EQ(run(program(), L"", {{L"KV_FAKE_MODULE_FAILURE", failure}}), 1);
    }
    // A copy of the program with no "data" beside it.
    kvtest::currentRow() = "no module";
    const std::wstring folder = tempPath(L"kv_program_without_module");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\kalmo_vessa.exe";
    KV_REQUIRE(::CopyFileW(program().c_str(), copy.c_str(), FALSE));
    KV_CHECK_EQ(run(copy, L"", {}), 1);
    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

KV_TEST(carriesItsResources) {
    const std::wstring exe = program();
    DWORD handle = 0;
    // The size comes first because the buffer must hold the whole version block; 0 means there is
    // none to read.
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &handle);
    KV_REQUIRE(size > 0);
    std::vector<char> info(size);
    KV_REQUIRE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    KV_CHECK_EQ(versionString(info, L"ProductName"), std::string("岚栖 (KalmoVessa)"));
    KV_CHECK_EQ(versionString(info, L"FileDescription"), std::string("岚栖 (KalmoVessa) - 本地优先生产力引擎"));
    KV_CHECK_EQ(versionString(info, L"FileVersion"), std::string("1.0.141+137"));
    KV_CHECK_EQ(versionString(info, L"ProductVersion"), std::string("1.0.141+137"));
    KV_CHECK_EQ(versionString(info, L"InternalName"), std::string("kalmo_vessa"));
    KV_CHECK_EQ(versionString(info, L"OriginalFilename"), std::string("kalmo_vessa.exe"));

    // Mapped as data only, so none of the program's code runs while its resources are looked up.
    HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    KV_REQUIRE(image);
    KV_CHECK(::FindResourceW(image, MAKEINTRESOURCEW(101), RT_GROUP_ICON) != nullptr);
    // For a program, Windows takes the process manifest from the resource with ID 1, so the
    // manifest has to be under that number.
    HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    KV_REQUIRE(manifest);
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(image, manifest)));
    // Resource data carries no terminating null, so the length must come from SizeofResource.
    const std::string xml(text, ::SizeofResource(image, manifest));
    for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                             "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""}) {
        kvtest::currentRow() = part;
        KV_CHECK(xml.find(part) != std::string::npos);
    }
    ::FreeLibrary(image);
}

KV_TEST_MAIN
