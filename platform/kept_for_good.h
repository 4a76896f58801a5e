#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Keeps object for the rest of the process, reachable and never destroyed,
// not even at the exit: for what a library's threads may still call after
// its owner let it go.
template <class T>
void keepForGood(std::unique_ptr<T> object)
{
    static std::mutex keptMutex;
    static auto* kept = new std::vector<std::unique_ptr<T>>; // NOLINT(cppcoreguidelines-owning-memory)
    std::lock_guard lock(keptMutex);
    kept->push_back(std::move(object));
}

} // namespace platform
