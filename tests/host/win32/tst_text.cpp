/*
 * Checks the host's helpers for UTF-8 conversion, command line splitting and window scaling
 * against fixed inputs. Table rows set currentRow before each check, so that a failure names its
 * row.
 */
#include "win_test.h"

#include "utils.h"
#include "win32_window.h"

using kv::win::CommandLineArgumentsOf;
using kv::win::ScaledWindowRect;
using kv::win::ToUtf8;

KV_TEST(toUtf8) {
    struct Row {
        const char* name;
        const wchar_t* input;
        std::string expected;
    };
    // A high surrogate followed by a plain letter is invalid UTF-16; the whole result is then
    // expected to be empty, not just the bad unit dropped.
    const wchar_t unpaired[] = {L'a', 0xD83D, L'b', 0};
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    const Row rows[] = {
        {"ascii", L"hello, world", "hello, world"},
        {"cjk", L"岚栖 中文", "岚栖 中文"},
        {"surrogate pair", pair, "\xF0\x9F\x98\x80"},
        {"unpaired surrogate", unpaired, ""},
        {"empty", L"", ""},
        {"null", nullptr, ""},
    };
    for (const Row& row : rows) {
        kvtest::currentRow() = row.name;
        KV_CHECK_EQ(ToUtf8(row.input), row.expected);
    }
    kvtest::currentRow() = "longer than 32767 units";
    // Longer input is cut, not refused: of 40000 units 32767 are converted, and each x takes one
    // byte.
    const std::wstring longText(40000, L'x');
    KV_CHECK_EQ(ToUtf8(longText.c_str()).size(), size_t(32767));
}

KV_TEST(commandLineArguments) {
    KV_CHECK_EQ(CommandLineArgumentsOf(L"kalmo_vessa.exe a \"b c\" 中文"),
                (std::vector<std::string>{"a", "b c", "中文"}));
    // The quoted path contains a space, yet counts as the program's name alone and leaves no
    // arguments.
    KV_CHECK_EQ(CommandLineArgumentsOf(L"\"C:\\Program Files\\kalmo_vessa.exe\""), std::vector<std::string>{});
    // The running test's own command line: its program name is dropped.
    KV_CHECK_EQ(kv::win::CommandLineArguments(), std::vector<std::string>{});
}

KV_TEST(scaledWindowRect) {
    struct Row {
        const char* name;
        UINT dpi;
        RECT expected;
    };
    // The scale is dpi / 96. At 168 it is 1.75: the origin 10 becomes 17.5 and is cut to 17, and
    // the width 1280 becomes 2240, so the right edge is 2257.
    const Row rows[] = {
        {"96 dpi", 96, RECT{10, 10, 1290, 730}},
        {"144 dpi", 144, RECT{15, 15, 1935, 1095}},
        {"120 dpi", 120, RECT{12, 12, 1612, 912}},
        {"truncated toward zero at 168 dpi", 168, RECT{17, 17, 17 + 2240, 17 + 1260}},
    };
    for (const Row& row : rows) {
        kvtest::currentRow() = row.name;
        KV_CHECK_EQ(ScaledWindowRect({10, 10}, {1280, 720}, row.dpi), row.expected);
    }
}

KV_TEST_MAIN
