#pragma once

#include <QFunctionPointer>
#include <QString>

namespace kv {

/// Loads the module `fileName` (e.g. "pdf_text.so") that a rarely used feature lives in, from
/// beside the module holding this code (the program's data folder), else from `buildPath`, and
/// answers its exported function `symbol`; null with `error` when neither can be loaded. A loaded
/// module stays loaded for the life of the process.
QFunctionPointer loadModuleEntry(const QString& fileName, const QString& buildPath, const char* symbol,
                                 QString* error);

} // namespace kv
