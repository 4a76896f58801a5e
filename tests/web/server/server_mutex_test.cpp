#include "web/server/server_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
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

namespace {

// The addresses served, in turn, when requests from addresses line up, one
// after another, behind a holder from address 5 that then lets go.
std::vector<uint32_t> servedInTurn(const std::vector<uint32_t>& addresses)
{
    ServerMutex mutex;
    std::vector<uint32_t> served; // written only by the holder of the mutex
    mutex.lock(5);
    std::vector<std::thread> requests;
    for (const uint32_t address : addresses) {
        requests.emplace_back([&mutex, &served, address] {
            mutex.lock(address);
            served.push_back(address);
            mutex.unlock();
        });
        EXPECT_TRUE(waitForWaiting(mutex, requests.size()));
    }
    mutex.unlock();
    for (std::thread& request : requests) request.join();
    return served;
}

} // namespace

// Turns go round the addresses in the order they came, each address's
// oldest request first: the holder's own address, coming again, waits for
// the others.
TEST(ServerMutex, TurnsGoRoundTheAddressesInTheOrderTheyCame)
{
    EXPECT_EQ(servedInTurn({3, 9, 3, 6, 9}), (std::vector<uint32_t>{3, 9, 6, 3, 9}));
    EXPECT_EQ(servedInTurn({5, 7}), (std::vector<uint32_t>{7, 5}));
}

// Any line of requests, however the addresses are numbered: the turns are
// the same once renumbered, every address still waiting has its turn
// between two turns of another, and nobody is served twice while another
// waits for its first.
TEST(ServerMutex, TheOrderOfTurnsHangsOnNoAddressNumber)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint32_t> line;
        for (int i = 0; i < 9; ++i) line.push_back(1 + random() % 4);
        std::vector<uint32_t> renumbered;
        for (const uint32_t address : line) renumbered.push_back(100 - 10 * address);
        const std::vector<uint32_t> served = servedInTurn(line);
        std::vector<uint32_t> mapped;
        for (const uint32_t address : servedInTurn(renumbered)) mapped.push_back((100 - address) / 10);
        EXPECT_EQ(mapped, served) << "round " << round;
        std::map<uint32_t, int> left;
        for (const uint32_t address : line) ++left[address];
        std::map<uint32_t, std::size_t> lastTurn;
        for (std::size_t turn = 0; turn < served.size(); ++turn) {
            const uint32_t address = served[turn];
            if (lastTurn.contains(address)) {
                for (const auto& [other, count] : left)
                    if (other != address && count > 0) {
                        const bool between = lastTurn.contains(other) && lastTurn[other] > lastTurn[address];
                        EXPECT_TRUE(between) << "round " << round << ": " << address << " twice before " << other;
                    }
            }
            lastTurn[address] = turn;
            --left[address];
        }
    }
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
