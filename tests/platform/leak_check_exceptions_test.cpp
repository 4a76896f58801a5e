#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

using DbEnvCreate = int (*)(void** environment, unsigned flags);

// What libjack leaves when its metadata environment cannot be opened: a
// handle that libdb allocated, dropped without being closed.
[[gnu::noinline]] void dropLibdbHandle()
{
    void* libdb = dlopen("libdb-5.3.so", RTLD_NOW);
    if (!libdb) std::_Exit(3);
    auto create = reinterpret_cast<DbEnvCreate>(dlsym(libdb, "db_env_create"));
    if (!create) std::_Exit(3);
    void* environment = nullptr;
    if (create(&environment, 0) != 0) std::_Exit(2);
}

// Where the block below is held until it is dropped: a store the compiler
// keeps, so the block is really allocated.
void* volatile ownBlock = nullptr;

// A block of this program's own that nothing holds any more. It is made and
// dropped on a thread that has ended before the check: a stale copy of its
// address on the stack or in a register of a live thread would hide it.
void dropOwnBlock()
{
    std::thread([] {
        ownBlock = std::malloc(64);
        ownBlock = nullptr;
    }).join();
}

// A leak check in a process of its own, after the leaks asked for: exit code
// 0 when the check found no leak, 1 when it found one.
[[noreturn]] void checkAfter(bool libdbHandle, bool ownBlock)
{
    if (libdbHandle) dropLibdbHandle();
    if (ownBlock) dropOwnBlock();
    std::_Exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
}

} // namespace

// The sound server's client library drops libdb's handles in a race with
// another server's stop; a clean run must not fail its leak check for them.
// The exception covers those alone: a leak of the program's own is still
// found, beside such a handle too.
TEST(LeakCheckExceptions, OnlyLibdbHandlesDroppedByTheSoundLibraryFailNoLeakCheck)
{
    const struct {
        bool libdbHandle;
        bool ownBlock;
        int exitCode;
    } cases[] = {
        {true, false, 0},
        {false, true, 1},
        {true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.libdbHandle ? "a libdb handle " : "") + (c.ownBlock ? "a block of our own" : ""));
        EXPECT_EXIT(checkAfter(c.libdbHandle, c.ownBlock), ::testing::ExitedWithCode(c.exitCode), "");
    }
}
#else
TEST(LeakCheckExceptions, OnlyLibdbHandlesDroppedByTheSoundLibraryFailNoLeakCheck)
{
    GTEST_SKIP() << "only the AddressSanitizer build checks for leaks";
}
#endif
