#pragma once

#include <memory>

namespace kv {

class ProviderContainer;

/// Marks an asynchronous operation of a value in a container (a store's move or rename, the
/// writes it waits for) as running for as long as it lives. Whatever ends the container waits
/// for the running operations first (`settle`, run by the container's destructor), so that no
/// operation resumes inside a value that is gone.
class RunningOperation {
public:
    explicit RunningOperation(ProviderContainer& container);
    ~RunningOperation();
    RunningOperation(const RunningOperation&) = delete;
    RunningOperation& operator=(const RunningOperation&) = delete;

    /// How many operations of `container` are running.
    static int count(const ProviderContainer& container);
    /// Runs the event loop (user input excluded) until no operation of `container` runs or
    /// `timeoutMs` have passed; answers whether none runs.
    static bool settle(ProviderContainer& container, int timeoutMs);

private:
    std::shared_ptr<int> m_count;
};

} // namespace kv
