/*
 * Finds a module file in one folder and resolves a single function from it, with a message in
 * `error` for each way that can fail.
 */
#include "module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kv {

QString moduleFolder() {
    const QString named = qEnvironmentVariable(kModuleDirVariable);
    if (!named.isEmpty()) return QDir::cleanPath(named);
    if (!QCoreApplication::instance()) return {};
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

QFunctionPointer loadModuleEntry(const QString& fileName, const char* symbol, QString* error) {
    const QString folder = moduleFolder();
    if (folder.isEmpty()) {
        *error = fileName + QStringLiteral(": the program's folder is not known yet");
        return nullptr;
    }
    const QString path = QDir(folder).filePath(fileName);
    if (!QFileInfo::exists(path)) {
        *error = path + QStringLiteral(" not found");
        return nullptr;
    }
    // On the heap because success leaves the object in place; only a failure deletes it, once its
    // error text, which covers both a failed load and a missing symbol, has been read.
    auto* library = new QLibrary(path);
    if (library->load()) {
        if (const QFunctionPointer entry = library->resolve(symbol)) return entry;
    }
    *error = path + QStringLiteral(": ") + library->errorString();
    delete library;
    return nullptr;
}

} // namespace kv
