#pragma once

#include <string>

#include "engine_embedding.h"

namespace kv::win {

/// The application module, loaded on first use from "data\app.so" beside the program, never from
/// the working folder or the search path: a folder of downloaded files must not bring its own code
/// in.
class EngineModule {
public:
    /// The module's embedding table, or null when the module cannot be loaded.
    static const KvEngineEmbedding* Embedding();
    /// Why the module could not be loaded.
    static const std::wstring& Error();
    /// The folder of the running program, with a trailing backslash.
    static std::wstring ProgramFolder();
};

} // namespace kv::win
