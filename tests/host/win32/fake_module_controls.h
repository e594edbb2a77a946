/*
 * Finds the fake module's exported controls at run time and keeps them as function pointers, so
 * that a test can steer and inspect the very module the host is using. load must succeed before
 * any other member is used.
 */
#pragma once

// The fake module's controls, found in the module the host loaded into this process.

#include <windows.h>

#include <string>

#include "engine_embedding.h"
#include "engine_module.h"

struct FakeModule {
    const char* (*calls)();
    void (*clearCalls)();
    void (*setFailure)(const char*);
    void (*holdFrames)(BOOL);
    void (*answer)(UINT, LRESULT);
    void (*forgetAnswers)();
    const char* (*registrarName)(KvPluginRegistrarRef);
    HWND (*viewWindow)();

    /// Loads the module as the host does and finds its controls; false when it cannot.
    bool load() {
        // Must come first: GetModuleHandleW finds only a module that is already loaded, and does
        // not load it.
        if (!kv::win::EngineModule::Embedding()) return false;
        HMODULE m = ::GetModuleHandleW(L"app.so");
        if (!m) return false;
        auto find = [m](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(m, name)); };
        calls = reinterpret_cast<decltype(calls)>(find("FakeModuleCalls"));
        clearCalls = reinterpret_cast<decltype(clearCalls)>(find("FakeModuleClearCalls"));
        setFailure = reinterpret_cast<decltype(setFailure)>(find("FakeModuleSetFailure"));
        holdFrames = reinterpret_cast<decltype(holdFrames)>(find("FakeModuleHoldFrames"));
        answer = reinterpret_cast<decltype(answer)>(find("FakeModuleAnswer"));
        forgetAnswers = reinterpret_cast<decltype(forgetAnswers)>(find("FakeModuleForgetAnswers"));
        registrarName = reinterpret_cast<decltype(registrarName)>(find("FakeModuleRegistrarName"));
        viewWindow = reinterpret_cast<decltype(viewWindow)>(find("FakeModuleViewWindow"));
        // One missing export is enough to fail, so after a true result no pointer needs a check.
        return calls && clearCalls && setFailure && holdFrames && answer && forgetAnswers && registrarName && viewWindow;
    }

    // The newline ties the match to the end of a line: "frame" is not found in "frame callback".
    bool called(const std::string& call) const { return std::string(calls()).find(call + "\n") != std::string::npos; }
};
