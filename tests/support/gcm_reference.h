#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace kv::test {

/// Runs tests/support/gcm_reference.py, an implementation of the encrypted formats that shares no
/// code with the application (Python's `cryptography`), to check that what the application writes
/// opens elsewhere.
class GcmReference {
public:
    /// Whether /usr/bin/python3 with the `cryptography` package is there.
    static bool available();
    /// Runs the script with `args`, `input` on its standard input; its standard output, or nothing
    /// when it exits with an error.
    static std::optional<QByteArray> run(const QStringList& args, const QByteArray& input);
};

} // namespace kv::test
