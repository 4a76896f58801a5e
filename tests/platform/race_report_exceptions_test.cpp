#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <dlfcn.h>

#if defined(__SANITIZE_THREAD__)

namespace {

// A race in a process of its own, made by the stand-in for libjack
// (RACING_LIBRARY_PATH): exit code 0 when ThreadSanitizer reported none,
// its own exit code 66 when it reported one.
[[noreturn]] void raceAndExit(bool withThisProgram)
{
    void* library = dlopen(RACING_LIBRARY_PATH, RTLD_NOW);
    if (!library) std::_Exit(3);
    if (withThisProgram) {
        auto* buffer = static_cast<volatile char*>(dlsym(library, "racing_buffer"));
        auto* start = reinterpret_cast<void (*)()>(dlsym(library, "race_started"));
        auto* join = reinterpret_cast<void (*)()>(dlsym(library, "race_joined"));
        if (!buffer || !start || !join) std::_Exit(3);
        start();
        for (int i = 0; i < 10000; ++i) buffer[i % 64] = 1;
        join();
    } else {
        auto* within = reinterpret_cast<void (*)()>(dlsym(library, "race_within"));
        if (!within) std::_Exit(3);
        within();
    }
    // The sanitizer sets the exit code of a process that reported at its end.
    std::exit(0); // NOLINT(concurrency-mt-unsafe)
}

} // namespace

// A race between two of libjack's own threads has nothing of this program
// on either side and is dropped; a race of this program's code with
// libjack's is still reported.
TEST(RaceReportExceptions, OnlyARaceWhollyInsideLibjackIsDropped)
{
    const struct {
        bool withThisProgram;
        int exitCode;
    } cases[] = {{false, 0}, {true, 66}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withThisProgram ? "with this program" : "inside libjack");
        EXPECT_EXIT(raceAndExit(c.withThisProgram), ::testing::ExitedWithCode(c.exitCode), "");
    }
}
#else
TEST(RaceReportExceptions, OnlyARaceWhollyInsideLibjackIsDropped)
{
    GTEST_SKIP() << "only the ThreadSanitizer build reports races";
}
#endif
