/*
 * Keeps a process-wide list of cases, a failure count and the current row's name, and runs the
 * cases from the program's main function. KV_TEST objects fill the list during static
 * initialisation, so it is complete before runCases walks it. Inside a case the check macros hand
 * failed conditions to fail, which raises the count; runCases compares that count before and after
 * each case to print PASS or FAIL. With selfPath and runProcess a case can start the program again
 * and judge the child by its exit code.
 */
#pragma once

// A small test harness for the Windows host's tests, which run under wine without the toolkit:
// named cases, checks that report and go on, tables of rows, and waiting for a condition while
// the thread's messages are dispatched. Run a program with a case's name to run that case alone.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

struct Case {
    const char* name;
    void (*run)();
};

// The list lives inside the function so that it exists when the first Register constructor asks
// for it; a global vector in another source file might not be constructed yet.
inline std::vector<Case>& cases() {
    static std::vector<Case> list;
    return list;
}
inline int& failures() {
    static int count = 0;
    return count;
}
/// The name of the table row being checked, shown with a failure.
inline std::string& currentRow() {
    static std::string row;
    return row;
}

// Constructing one adds a case. The name pointer is stored as it is, so the text must outlive the
// run; KV_TEST passes a string literal.
struct Register {
    Register(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

inline std::string show(const std::string& s) { return "\"" + s + "\""; }
inline std::string show(const char* s) { return s ? show(std::string(s)) : "null"; }
inline std::string show(bool b) { return b ? "true" : "false"; }
template <class T> std::string show(const T& v) {
    if constexpr (std::is_same_v<T, RECT>) {
        std::ostringstream o;
        o << "(" << v.left << ", " << v.top << ", " << v.right << ", " << v.bottom << ")";
        return o.str();
    } else if constexpr (requires { v.begin(); v.end(); }) {
        std::string out = "[";
        // The opening bracket makes the size 1, so separators start with the second item: 1 and 2
        // give [1, 2]. Items go through show again, which also handles nested containers.
        for (const auto& item : v) out += (out.size() > 1 ? ", " : "") + show(item);
        return out + "]";
    } else {
        std::ostringstream o;
        o << v;
        return o.str();
    }
}

inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::fprintf(stderr, "  FAIL %s:%d%s: %s\n", file, line,
                 currentRow().empty() ? "" : (" [" + currentRow() + "]").c_str(), what.c_str());
}

/// Dispatches the thread's messages until `condition` holds or `timeoutMs` passed.
inline bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        // The queue is emptied before the condition is tested, because a handler may be what makes
        // it true. The test comes before the deadline check, so it runs at least once even with a
        // timeout of 0.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (condition()) return true;
        // The sleep below ends on new input or after 50 ms at most, so a condition that changes
        // without a message is still noticed soon.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(end - now, 50)), QS_ALLINPUT);
    }
}

/// Dispatches every message already queued for the thread.
inline void drainMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

inline std::string utf8(const wchar_t* text) {
    if (!text) return {};
    // With length -1 the count includes the terminating zero: "ab" gives n = 3 and a string of 2,
    // and the second call writes the zero onto the string's own terminator. Empty text (n = 1) and
    // a failed conversion (n = 0) both give an empty string.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

/// Starts `exe` with `arguments`, waits for it (two minutes at most, then ends it) and answers its
/// exit code, or -1 when it could not start.
inline int runProcess(const std::wstring& exe, const std::wstring& arguments) {
    // The path is quoted so that spaces in it don't split the child's first argument.
    // CreateProcessW may write to the command line, hence a mutable string.
    std::wstring command = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    // Stays -1 unless the child ends in time, so a child stopped after the two minutes also
    // answers -1, not 99.
    DWORD code = DWORD(-1);
    if (::WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &code);
    else ::TerminateProcess(pi.hProcess, 99);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return int(code);
}

/// The running program's path.
inline std::wstring selfPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::wstring(self, n);
}

inline int runCases(int argc, wchar_t** argv) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::string only = argc > 1 ? utf8(argv[1]) : std::string();
    int ran = 0;
    for (const Case& c : cases()) {
        if (!only.empty() && only != c.name) continue;
        if (only.empty() && c.name[0] == '_') continue; // run only when named (child processes)
        const int before = failures();
        // Cleared around each case, so that a row name left behind, for instance by an early
        // return from KV_REQUIRE, doesn't label a later case's failures.
        currentRow().clear();
        c.run();
        currentRow().clear();
        std::fprintf(stderr, "%s %s\n", failures() == before ? "PASS" : "FAIL", c.name);
        ++ran;
    }
    // Exit code 2 sets a mistyped name apart from failed checks (1) and success (0).
    if (ran == 0) {
        std::fprintf(stderr, "no case named %s\n", only.c_str());
        return 2;
    }
    std::fprintf(stderr, "%d case(s), %d failure(s)\n", ran, failures());
    return failures() ? 1 : 0;
}

} // namespace kvtest

#define KV_TEST(name)                                                                                      \
    static void name();                                                                                    \
    static kvtest::Register name##_registered(#name, name);                                                \
    static void name()

#define KV_CHECK(condition)                                                                                \
    do {                                                                                                   \
        if (!(condition)) kvtest::fail(__FILE__, __LINE__, #condition);                                    \
    } while (0)

// Each operand is evaluated once and bound by reference, which keeps temporaries alive for the
// message. The types need == and a form that show can print.
#define KV_CHECK_EQ(actual, expected)                                                                      \
    do {                                                                                                   \
        const auto& kv_a = (actual);                                                                       \
        const auto& kv_e = (expected);                                                                     \
        if (!(kv_a == kv_e))                                                                               \
            kvtest::fail(__FILE__, __LINE__,                                                               \
                         std::string(#actual) + " is " + kvtest::show(kv_a) + ", expected " + kvtest::show(kv_e)); \
    } while (0)

/// Ends the case at once when the condition fails (what follows depends on it).
#define KV_REQUIRE(condition)                                                                              \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            kvtest::fail(__FILE__, __LINE__, "required: " #condition);                                     \
            return;                                                                                        \
        }                                                                                                  \
    } while (0)

#define KV_TEST_MAIN                                                                                       \
    int wmain(int argc, wchar_t** argv) { return kvtest::runCases(argc, argv); }

// Global like RECT itself, so that argument-dependent lookup finds it from KV_CHECK_EQ and from
// container comparisons.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
