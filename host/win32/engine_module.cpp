/*
 * Finds the application module beside the running program, loads it and asks its exported entry
 * function for the engine's table. The outcome is kept in one static state that Embedding() and
 * Error() share. Error() therefore has text only after Embedding() has failed.
 */
#include "engine_module.h"

#include <windows.h>

namespace kv::win {

namespace {

struct Loaded {
    bool tried = false;
    const KvEngineEmbedding* embedding = nullptr;
    std::wstring error;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

} // namespace

std::wstring EngineModule::ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so the buffer doubles, 260
        // to 520 and on, until it fits.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

const KvEngineEmbedding* EngineModule::Embedding() {
    Loaded& s = loaded();
    if (s.tried) return s.embedding;
    // Marked before the attempt, so a failure is remembered too and not retried.
    s.tried = true;
    const std::wstring path = ProgramFolder() + L"data\\app.so";
    // A full path, and the module's own folder first for the libraries it needs.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        s.error = L"Cannot load the application module " + path;
        return nullptr;
    }
    auto entry = reinterpret_cast<KvEngineEmbeddingEntry>(
        reinterpret_cast<void*>(::GetProcAddress(module, KV_ENGINE_EMBEDDING_SYMBOL)));
    const KvEngineEmbedding* embedding = entry ? entry() : nullptr;
    if (!embedding || embedding->struct_size < sizeof(KvEngineEmbedding)) {
        s.error = L"The application module has no engine embedding: " + path;
        ::FreeLibrary(module);
        return nullptr;
    }
    s.embedding = embedding;
    return embedding;
}

const std::wstring& EngineModule::Error() {
    return loaded().error;
}

} // namespace kv::win
