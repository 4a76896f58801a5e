/*
 * Lets four threads post four long messages each while the main thread switches the queue to
 * forwarding, then compares the sorted texts that reached the error list with the sixteen
 * expected.
 */
#include "logging/gui_message_queue.h"
#include "tests/logging/error_list_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

// Posts racing with the switch to forwarding: each ends up once, whole, either
// replayed from its slot or forwarded (16 posts, so the ring never overflows).
TEST(GuiMessageQueueThreads, PostsRacingTheSwitchAreNeitherLostNorTorn)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 4;
    GuiMessageQueue queue;
    ErrorListStub errorList;
    // The extra count is for the main thread, so that the switch is released together with the
    // posts and not after them.
    std::latch go(kThreads + 1);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            go.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i)
                queue.post(GuiMessageKind::Warning, "{} {} {}", t, i, std::string(900, static_cast<char>('a' + t)));
        });
    }
    go.arrive_and_wait();
    queue.switchToForwarding(&errorList);
    for (auto& thread : threads) thread.join();

    auto messages = errorList.messages();
    // Arrival order between threads is open, so it is sorted away; as both numbers have one digit,
    // text order equals the order of the loops below.
    std::sort(messages.begin(), messages.end());
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            expected.push_back(std::to_string(t) + " " + std::to_string(i) + " " +
                               std::string(900, static_cast<char>('a' + t)));
    EXPECT_EQ(messages, expected);
}
