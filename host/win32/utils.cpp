/*
 * Helpers for the program's start: one gives it a console for output, the others turn the
 * process's UTF-16 command line into UTF-8 arguments. Each argument passes through `ToUtf8`, so
 * one that cannot be converted stays in the list as an empty text and the later ones keep their
 * positions.
 */
#include "utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

#include "engine_module.h"

namespace kv::win {

void OpenDebugConsole() {
    if (!::AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    if (const KvEngineEmbedding* engine = EngineModule::Embedding()) engine->ResyncOutputStreams();
}

// The system's splitter allocates the whole array, which is released with one `LocalFree`. For
// `app.exe --a "b c"` the result is `--a` and `b c`.
std::vector<std::string> CommandLineArgumentsOf(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(commandLine, &count);
    if (!argv) return arguments;
    // The first argument is the program's name.
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::vector<std::string> CommandLineArguments() {
    return CommandLineArgumentsOf(::GetCommandLineW());
}

std::string ToUtf8(const wchar_t* utf16) {
    if (!utf16) return {};
    const int length = int(wcsnlen(utf16, 32767));
    if (length == 0) return {};
    // This first call only measures. The length is passed explicitly, so no terminator is counted:
    // one "é" is 1 unit and gives size 2.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(size_t(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    return utf8;
}

} // namespace kv::win
