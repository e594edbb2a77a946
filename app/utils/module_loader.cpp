/*
 * Tries a module file at two places in turn and returns the first entry point found, collecting a
 * reason for each existing file that fails.
 */
#include "module_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <dlfcn.h>

namespace kv {

QFunctionPointer loadModuleEntry(const QString& fileName, const QString& buildPath, const char* symbol,
                                 QString* error) {
    QStringList paths;
    Dl_info info{};
    // The address of this very function lets dladdr name the loaded file that holds it.
    if (dladdr(reinterpret_cast<void*>(&loadModuleEntry), &info) && info.dli_fname)
        paths << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(fileName);
    paths << buildPath;
    QStringList reasons;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) continue;
        auto* library = new QLibrary(path);
        if (library->load()) {
            if (const QFunctionPointer entry = library->resolve(symbol)) return entry;
        }
        // The error text must be read before the delete. A file that loads but lacks the symbol
        // also lands here, and the next path is tried.
        reasons << path + QStringLiteral(": ") + library->errorString();
        delete library;
    }
    *error = reasons.isEmpty() ? fileName + QStringLiteral(" not found") : reasons.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace kv
