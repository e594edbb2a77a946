#pragma once

#include <string>
#include <vector>

namespace kv::win {

/// Opens a console of the program's own and sends the standard output and error there.
void OpenDebugConsole();

/// The process's command line as UTF-8 texts, without the program name.
std::vector<std::string> CommandLineArguments();
/// The same for a command line given as text (split by the system's rules).
std::vector<std::string> CommandLineArgumentsOf(const wchar_t* commandLine);

/// UTF-16 to UTF-8. A null text, or one that cannot be converted (an unpaired surrogate), gives "".
/// At most 32767 units are read.
std::string ToUtf8(const wchar_t* utf16);

} // namespace kv::win
