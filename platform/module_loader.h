#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

namespace kv {

/// Loads the first of `paths` that exists and loads, a module that a rarely used feature lives in,
/// and answers its exported function `symbol`; null with `error` (every path's reason) when none
/// can be loaded. A loaded module stays loaded for the life of the process.
QFunctionPointer loadModuleEntry(const QStringList& paths, const char* symbol, QString* error);

/// `loadModuleEntry` for the module `fileName` (e.g. "pdf_text.so") beside the binary holding this
/// code (for the application module: the program's data folder), else at `buildPath`.
QFunctionPointer loadModuleEntry(const QString& fileName, const QString& buildPath, const char* symbol,
                                 QString* error);

} // namespace kv
