#include "module_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <dlfcn.h>

namespace kv {

QFunctionPointer loadModuleEntry(const QStringList& paths, const char* symbol, QString* error) {
    QStringList reasons;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) continue;
        auto* library = new QLibrary(path);
        if (library->load()) {
            if (const QFunctionPointer entry = library->resolve(symbol)) return entry;
        }
        reasons << path + QStringLiteral(": ") + library->errorString();
        delete library;
    }
    const QString name = paths.isEmpty() ? QStringLiteral("module") : QFileInfo(paths.constFirst()).fileName();
    *error = reasons.isEmpty() ? name + QStringLiteral(" not found") : reasons.join(QStringLiteral("; "));
    return nullptr;
}

QFunctionPointer loadModuleEntry(const QString& fileName, const QString& buildPath, const char* symbol,
                                 QString* error) {
    QStringList paths;
    Dl_info info{};
    const auto self = static_cast<QFunctionPointer (*)(const QString&, const QString&, const char*, QString*)>(
        &loadModuleEntry);
    if (dladdr(reinterpret_cast<void*>(self), &info) && info.dli_fname)
        paths << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(fileName);
    paths << buildPath;
    return loadModuleEntry(paths, symbol, error);
}

} // namespace kv
