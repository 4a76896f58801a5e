#include "platform/abort_trap.h"
#include "platform/last_words.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The exit code of a child that did not end by itself: a hang guard.
constexpr int kHung = 124;
constexpr int kEndCode = 75;

bool within(std::chrono::seconds limit, const std::atomic<int>& count)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return count.load() > 0;
}

[[noreturn]] void waitForGood()
{
    for (;;) pause();
}

void startHangGuard()
{
    std::thread([] {
        std::this_thread::sleep_for(60s);
        std::_Exit(kHung);
    }).detach();
}

// The aborting thread stays inside its call for good; the process and its
// other threads go on, and the trap's owner hears of it once.
TEST(AbortTrap, AnAbortInATrappedCallStopsOnlyItsThread)
{
    std::atomic<int> told{0};
    std::atomic<bool> returned{false};
    platform::AbortTrap trap([&] { ++told; });
    std::thread([&] {
        trap.run([] { std::abort(); });
        returned = true;
    }).detach();
    ASSERT_TRUE(within(60s, told));
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(returned.load());
    // A call that does not abort returns as usual.
    bool ran = false;
    trap.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// In a trapped call, another process sends SIGABRT: to the process (kill
// -ABRT), which only the trapped thread can take here, or to that thread.
[[noreturn]] void abortFromOutside(bool toTheThread)
{
    sigset_t abortOnly;
    sigemptyset(&abortOnly);
    sigaddset(&abortOnly, SIGABRT);
    pthread_sigmask(SIG_BLOCK, &abortOnly, nullptr);
    platform::AbortTrap trap([] { std::_Exit(0); }); // its thread keeps SIGABRT blocked
    pthread_sigmask(SIG_UNBLOCK, &abortOnly, nullptr);
    trap.run([toTheThread] {
        const pid_t self = getpid();
        const pid_t thread = gettid();
        if (fork() == 0) {
            if (toTheThread) syscall(SYS_tgkill, self, thread, SIGABRT);
            else kill(self, SIGABRT);
            _exit(0);
        }
        waitForGood();
    });
    std::_Exit(1);
}

// An abort outside a trapped call, or one sent from outside, ends the
// process as ever.
TEST(AbortTrap, AnyOtherAbortEndsTheProcess)
{
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            trap.run([] { std::raise(SIGABRT); });
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            std::raise(SIGABRT);
            std::_Exit(1);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(abortFromOutside(false), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(abortFromOutside(true), ::testing::KilledBySignal(SIGABRT), "");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A block of the main thread's heap arena, too big for the per-thread caches:
// freeing it twice fails glibc's heap check, which aborts with that arena's
// lock held.
void* volatile gArenaBlock = nullptr;
#endif

constexpr const char* kLastWords = "the stop did not end in time";

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The local minute now, as a log line starts: "Y-MM-DD hh:mm".
std::string localMinute()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The child's standard output and its log file each hold the last words
// once, stamped as a log line with the local time between before and after.
void expectLastWords(const std::string& path, const std::string& before, const std::string& after)
{
    const std::string text = readFile(path);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} critical: )" +
                                                  std::string(kLastWords) + "\n")))
        << path << ": " << text;
    const std::string minute = text.substr(0, before.size());
    EXPECT_TRUE(minute == before || minute == after) << minute << " not " << before;
}

// After a trapped abort the process ends with the code set at most the
// bound later, whatever its stop does: here the owner's handler never
// returns, the bound is set only after the abort (which is then kept
// parked until it is), or the abort is glibc's own on a corrupted heap and
// everything that allocates from that heap waits for good. Its last words
// reach standard output and the log file whatever the stop holds.
TEST(AbortTrap, AfterAnAbortTheProcessEndsWithinTheBound)
{
    const std::string output = ::testing::TempDir() + "abort_trap_stdout_" + std::to_string(getpid());
    const std::string logFile = ::testing::TempDir() + "abort_trap_log_" + std::to_string(getpid());
    enum class Case { StopNeverReturns, BoundSetAfterTheAbort, HeapCorrupted };
    for (const Case c : {Case::StopNeverReturns, Case::BoundSetAfterTheAbort, Case::HeapCorrupted}) {
        SCOPED_TRACE(static_cast<int>(c));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' heaps report a double free themselves.
        if (c == Case::HeapCorrupted) continue;
#endif
        const std::string before = localMinute();
        EXPECT_EXIT(
            {
                startHangGuard();
                dup2(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), STDOUT_FILENO);
                platform::setLastWordsFile(open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                platform::setLastWords(kLastWords);
                if (c != Case::BoundSetAfterTheAbort) platform::AbortTrap::endProcessAfterAbort(200ms, kEndCode);
                std::atomic<int> told{0};
                platform::AbortTrap trap([&] {
                    ++told;
                    if (c == Case::StopNeverReturns) waitForGood();
                });
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
                gArenaBlock = std::malloc(64 * 1024);
#endif
                std::thread([&] {
                    trap.run([c] {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
                        if (c == Case::HeapCorrupted) {
                            std::free(gArenaBlock);
                            std::free(gArenaBlock);
                        }
#endif
                        std::abort();
                    });
                }).detach();
                if (!within(30s, told)) std::_Exit(1);
                if (c == Case::HeapCorrupted) std::free(std::malloc(64 * 1024)); // waits for the arena's lock
                if (c == Case::BoundSetAfterTheAbort) platform::AbortTrap::endProcessAfterAbort(200ms, kEndCode);
                waitForGood();
            },
            ::testing::ExitedWithCode(kEndCode), "");
        expectLastWords(output, before, localMinute());
        expectLastWords(logFile, before, localMinute());
    }
    unlink(output.c_str());
    unlink(logFile.c_str());
}

} // namespace
