#include "web/server/server_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Waits until n requests wait for their turn (the minute is only a guard
// against a mutex that never takes them in).
bool waitForWaiting(ServerMutex& mutex, std::size_t n)
{
    return mutex.awaitWaitingRequests(n, std::chrono::minutes(1));
}

} // namespace

// A holder that gives way in the middle of its reply lets the other
// address in, then comes back before a later request of its own address:
// it keeps its place as that address's oldest.
TEST(ServerMutex, AYieldingHolderStaysTheOldestOfItsAddress)
{
    ServerMutex mutex;
    mutex.setTurnTime(std::chrono::nanoseconds(0));
    std::vector<std::string> served; // written only by the holder of the mutex
    mutex.lock(5);
    std::thread laterOfSameAddress([&] {
        mutex.lock(5);
        served.emplace_back("later of 5");
        mutex.unlock();
    });
    ASSERT_TRUE(waitForWaiting(mutex, 1));
    std::thread otherAddress([&] {
        mutex.lock(7);
        served.emplace_back("7");
        mutex.unlock();
    });
    ASSERT_TRUE(waitForWaiting(mutex, 2));
    mutex.yieldTurn();
    served.emplace_back("first of 5");
    mutex.unlock();
    laterOfSameAddress.join();
    otherAddress.join();
    EXPECT_EQ(served, (std::vector<std::string>{"7", "first of 5", "later of 5"}));
}

// Turns go round the addresses upwards from the last holder's, each
// address's oldest request first, whatever order they came in.
TEST(ServerMutex, TurnsGoRoundTheAddressesOldestFirst)
{
    ServerMutex mutex;
    std::vector<uint32_t> served;
    mutex.lock(5);
    std::vector<std::thread> requests;
    for (const uint32_t address : {3u, 9u, 3u, 6u, 9u}) {
        requests.emplace_back([&mutex, &served, address] {
            mutex.lock(address);
            served.push_back(address);
            mutex.unlock();
        });
        ASSERT_TRUE(waitForWaiting(mutex, requests.size()));
    }
    mutex.unlock();
    for (std::thread& request : requests) request.join();
    EXPECT_EQ(served, (std::vector<uint32_t>{6, 9, 3, 9, 3}));
}

// Requests of one address are served in the order they arrived, not in the
// order their workers reached the mutex: a worker woken later may get there
// first.
TEST(ServerMutex, AnAddressIsServedInTheOrderItsRequestsArrived)
{
    ServerMutex mutex;
    std::vector<int> served;
    mutex.lock(5);
    const uint64_t first = mutex.arrive();
    const uint64_t second = mutex.arrive();
    std::vector<std::thread> requests;
    for (const auto& [number, arrival] : {std::pair{2, second}, std::pair{1, first}}) {
        requests.emplace_back([&mutex, &served, number, arrival] {
            ASSERT_TRUE(mutex.lockFor(3, arrival, std::chrono::minutes(1)));
            served.push_back(number);
            mutex.unlock();
        });
        ASSERT_TRUE(waitForWaiting(mutex, requests.size()));
    }
    mutex.unlock();
    for (std::thread& request : requests) request.join();
    EXPECT_EQ(served, (std::vector<int>{1, 2}));
}

// A request that gave up waiting leaves the queue: the mutex is never handed
// to it afterwards, and the next request is served.
TEST(ServerMutex, ARequestThatGaveUpWaitingIsNeverGrantedLater)
{
    ServerMutex mutex;
    mutex.lock(5);
    std::thread([&mutex] { EXPECT_FALSE(mutex.lockFor(7, mutex.arrive(), std::chrono::milliseconds(20))); }).join();
    mutex.unlock();
    bool served = false;
    std::thread([&mutex, &served] {
        served = mutex.lockFor(9, mutex.arrive(), std::chrono::seconds(10));
        if (served) mutex.unlock();
    }).join();
    EXPECT_TRUE(served);
    EXPECT_EQ(mutex.waitingRequests(), 0u);
}
