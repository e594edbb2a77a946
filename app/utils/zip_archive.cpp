/*
 * Resolves the ZIP module's entry point on the first call and hands later callers the function
 * table it answered.
 */
#include "zip_archive.h"

#include "platform/module_loader.h"

#include <QDebug>

namespace kv::zip {

const Functions* module(QString* error) {
    struct Loaded {
        const Functions* functions = nullptr;
        QString error;
    };
    // Initialised once even under concurrent first calls; a failure is kept too, so later calls
    // report its message without retrying.
    static const Loaded loaded = [] {
        Loaded l;
        const auto entry = reinterpret_cast<KvZipArchiveEntry>(
            loadModuleEntry(QStringLiteral("zip_archive.so"), KV_ZIP_ARCHIVE_ENTRY_SYMBOL, &l.error));
        if (entry)
            l.functions = entry();
        else
            qWarning().noquote() << "[zip] Cannot load the ZIP module:" << l.error;
        return l;
    }();
    if (!loaded.functions && error) *error = loaded.error;
    return loaded.functions;
}

} // namespace kv::zip
