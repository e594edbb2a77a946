#include "libcrypto.h"

#include <QLibrary>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kv {

namespace {

/// The functions, or the reason they cannot be had.
struct Loaded {
    std::optional<LibCrypto> functions;
    QString error;
};

Loaded load() {
    Loaded loaded;
    // The same library the headers describe: libcrypto.so.<shared-library version>.
    QLibrary library(QStringLiteral("crypto"), OPENSSL_SHLIB_VERSION);
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    // It stays loaded for the life of the process (QLibrary's destructor does not unload it).
    LibCrypto f;
#define KV_LIBCRYPTO_RESOLVE(name)                                                                           \
    f.name = reinterpret_cast<decltype(f.name)>(library.resolve(#name));                                     \
    if (!f.name) {                                                                                           \
        loaded.error = library.errorString();                                                                \
        return loaded;                                                                                       \
    }
    KV_LIBCRYPTO_FUNCTIONS(KV_LIBCRYPTO_RESOLVE)
#undef KV_LIBCRYPTO_RESOLVE
    loaded.functions = f;
    return loaded;
}

} // namespace

const LibCrypto& libCrypto() {
    static const Loaded loaded = load();
    if (!loaded.functions)
        throw std::runtime_error("Cipher library unavailable: " + loaded.error.toStdString());
    return *loaded.functions;
}

} // namespace kv
