/*
 * Lines up jobs as pointers to Place objects that their callers own. The constructor admits a
 * place or marks it passed over, awaitTurn blocks until it stands first, and the destructor takes
 * it out and wakes the rest. One mutex guards the line, the arrivals and the latest stored
 * arrival, which claimStore raises and awaitTurn compares with.
 */
#include "web/server/work_line.h"

#include "web/server/server_mutex.h"

#include <algorithm>

WorkLine::Place::Place(WorkLine& line, uint32_t address, uint64_t arrival)
    : line_(line), address_(address), arrival_(arrival)
{
    const std::lock_guard lock(line.mutex_);
    if (line.admit(address, arrival)) line.places_.push_back(this);
    else passedOver_ = true;
    // Also wakes the worker whose place admit has just passed over; it would otherwise sleep until
    // the next change.
    line.lineChanged_.notify_all();
}

WorkLine::Place::~Place()
{
    const std::lock_guard lock(line_.mutex_);
    // A passed-over place has left places_ or never entered it, and erasing the end iterator is
    // undefined.
    if (passedOver_) return;
    line_.places_.erase(std::ranges::find(line_.places_, this));
    line_.lineChanged_.notify_all();
}

bool WorkLine::Place::awaitTurn()
{
    std::unique_lock lock(line_.mutex_);
    line_.lineChanged_.wait(lock, [this] { return line_.stopping_ || passedOver_ || line_.places_.front() == this; });
    if (line_.stopping_) throw ReplyDropped{};
    return !passedOver_ && arrival_ >= line_.latestStored_;
}

bool WorkLine::claimStore(uint64_t arrival)
{
    const std::lock_guard lock(mutex_);
    if (arrival < latestStored_) return false;
    latestStored_ = arrival;
    return true;
}

bool WorkLine::admit(uint32_t address, uint64_t arrival)
{
    const auto [latest, fresh] = latestArrival_.try_emplace(address, arrival);
    if (!fresh && arrival < latest->second) return false;
    latest->second = arrival;
    // The first place has its turn: only a place behind it waits.
    const auto behindTurn = places_.size() > 1 ? places_.begin() + 1 : places_.end();
    // With places of addresses 7, 5, 7, a new job of 7 leaves the first alone, drops the third and
    // then joins the back.
    const auto waiting = std::find_if(behindTurn, places_.end(), [address](const Place* p) { return p->address_ == address; });
    if (waiting != places_.end()) {
        (*waiting)->passedOver_ = true;
        places_.erase(waiting);
    }
    // Only a new address makes the map grow; it has no place in the line yet, so it is named to be
    // kept.
    if (fresh) forgetOldArrivals(address);
    return true;
}

void WorkLine::forgetOldArrivals(uint32_t keep)
{
    while (latestArrival_.size() > kRememberedAddresses) {
        const auto inLine = [this, keep](uint32_t address) {
            return address == keep || std::ranges::any_of(places_, [address](const Place* p) { return p->address_ == address; });
        };
        auto oldest = latestArrival_.end();
        for (auto entry = latestArrival_.begin(); entry != latestArrival_.end(); ++entry)
            if (!inLine(entry->first) && (oldest == latestArrival_.end() || entry->second < oldest->second)) oldest = entry;
        if (oldest == latestArrival_.end()) return;
        latestArrival_.erase(oldest);
    }
}

void WorkLine::stop()
{
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    lineChanged_.notify_all();
}

std::size_t WorkLine::waitingJobs()
{
    const std::lock_guard lock(mutex_);
    return waitingUnlocked();
}

bool WorkLine::awaitWaitingJobs(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return lineChanged_.wait_for(lock, limit, [this, n] { return waitingUnlocked() == n; });
}
