/*
 * Passes one logical lock from request to request: mutex_ guards only the bookkeeping and is free
 * while the holder works, with held_ marking the lock as taken. Waiting requests queue as Waiter
 * objects on their own threads' stacks; the releasing thread picks the next, records it as holder
 * and wakes it. Only the holder may call unlock, yieldTurn or runReleased.
 */
#include "web/server/server_mutex.h"

#include <algorithm>
#include <utility>

bool ServerMutex::lockFor(uint32_t address, uint64_t arrival, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    Waiter waiter{address, arrival, false, {}};
    return acquire(lock, waiter, std::chrono::steady_clock::now() + wait);
}

void ServerMutex::lock(uint32_t address)
{
    std::unique_lock lock(mutex_);
    Waiter waiter{address, arrive(), false, {}};
    acquire(lock, waiter, std::nullopt);
}

void ServerMutex::unlock()
{
    std::lock_guard lock(mutex_);
    handOver();
}

void ServerMutex::yieldTurn()
{
    std::unique_lock lock(mutex_);
    dropOnceStopped();
    if (std::chrono::steady_clock::now() - turnBegan_ < turnTime_ || !otherAddressWaits()) return;
    // The holder keeps its place as the oldest request of its address, so
    // that its own address's later requests do not overtake it.
    Waiter waiter{holder_, holderOrder_, false, {}};
    // Must come before acquire: another address waits, so held_ stays true and this request queues
    // behind it instead of waiting for a lock it still holds itself.
    handOver();
    acquire(lock, waiter, std::nullopt);
    dropOnceStopped();
}

void ServerMutex::runReleased(const std::function<void()>& work)
{
    // Read without mutex_, as holder_ does not change while the caller holds the lock; after
    // unlock the next holder overwrites it.
    const uint32_t address = holder_;
    unlock();
    try {
        work();
    } catch (...) {
        // The caller must hold the lock again when the exception of work reaches it, since it will
        // still unlock.
        lock(address);
        throw;
    }
    lock(address);
    const std::lock_guard guard(mutex_);
    dropOnceStopped();
}

// Wakes nobody: a request taking the lock back sees the flag only once its turn has come.
void ServerMutex::beginStop()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
}

void ServerMutex::dropOnceStopped() const
{
    if (stopping_) throw ReplyDropped{};
}

void ServerMutex::setTurnTime(std::chrono::nanoseconds turnTime)
{
    std::lock_guard lock(mutex_);
    turnTime_ = turnTime;
}

void ServerMutex::setFirstTakeWait(std::chrono::milliseconds wait)
{
    std::lock_guard lock(mutex_);
    firstTakeWait_ = wait;
}

std::chrono::milliseconds ServerMutex::firstTakeWait()
{
    std::lock_guard lock(mutex_);
    return firstTakeWait_;
}

std::size_t ServerMutex::waitingRequests()
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

bool ServerMutex::awaitWaitingRequests(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return waitingChanged_.wait_for(lock, limit, [this, n] { return waiting_.size() == n; });
}

bool ServerMutex::acquire(std::unique_lock<std::mutex>& lock, Waiter& waiter,
                          std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!held_ && waiting_.empty()) {
        held_ = true;
        beginTurn(waiter);
        return true;
    }
    waiting_.push_back(&waiter);
    turns_.join(waiter.address);
    waitingChanged_.notify_all();
    const auto granted = [&waiter] { return waiter.granted; };
    if (!deadline) waiter.turn.wait(lock, granted);
    else if (!waiter.turn.wait_until(lock, *deadline, granted)) {
        // The waiter ends with the caller's frame, so its pointer must go. A grant made before the
        // last check under mutex_ counts as taken, even past the deadline.
        std::erase(waiting_, &waiter);
        if (!waits(waiter.address)) turns_.leave(waiter.address);
        waitingChanged_.notify_all();
        return false;
    }
    return true;
}

void ServerMutex::handOver()
{
    if (waiting_.empty()) {
        held_ = false;
        return;
    }
    // Round-robin by address, in the order the addresses came: the next in
    // line once the holder's has had its turn, and its oldest request.
    const uint32_t address = *turns_.nextAfter(holder_);
    // False sorts before true, so the chosen address comes first, then the lowest number: with
    // address 7 next, its orders 12 and 9 precede order 4 of address 3, and 9 wins.
    const auto order = [address](const Waiter* w) { return std::make_pair(w->address != address, w->order); };
    const auto next = std::ranges::min_element(waiting_, {}, order);
    Waiter& chosen = **next;
    waiting_.erase(next);
    if (!waits(address)) turns_.leave(address);
    waitingChanged_.notify_all();
    // held_ stays true throughout, so a newcomer cannot take the lock before the chosen thread
    // wakes.
    chosen.granted = true;
    beginTurn(chosen);
    // Under mutex_: the waiter cannot have returned and ended its
    // condition variable before this notify.
    chosen.turn.notify_one();
}

void ServerMutex::beginTurn(const Waiter& waiter)
{
    holder_ = waiter.address;
    holderOrder_ = waiter.order;
    turnBegan_ = std::chrono::steady_clock::now();
}

bool ServerMutex::waits(uint32_t address) const
{
    return std::ranges::any_of(waiting_, [address](const Waiter* w) { return w->address == address; });
}

bool ServerMutex::otherAddressWaits() const
{
    return std::ranges::any_of(waiting_, [this](const Waiter* w) { return w->address != holder_; });
}
