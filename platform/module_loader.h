#pragma once

#include <QFunctionPointer>
#include <QString>

namespace kv {

/// The environment variable naming the folder modules load from in place of the program's data
/// folder (the tests and benchmarks name the build's). Read only when set to a non-empty value.
inline constexpr char kModuleDirVariable[] = "KALMO_VESSA_MODULE_DIR";

/// The folder modules load from: the folder `kModuleDirVariable` names when it is set, else the
/// program's data folder (the folder "data" beside the executable); empty when neither is known.
QString moduleFolder();

/// Loads the module `fileName` (e.g. "pdf_text.so"), a module that a rarely used feature lives in,
/// from `moduleFolder()` and answers its exported function `symbol`; null with `error` (the path
/// tried and why it failed) when it cannot be loaded. No other place is tried. A loaded module
/// stays loaded for the life of the process.
QFunctionPointer loadModuleEntry(const QString& fileName, const char* symbol, QString* error);

} // namespace kv
