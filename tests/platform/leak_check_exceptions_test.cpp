#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

using DbEnvCreate = int (*)(void** environment, unsigned flags);

// What libjack leaves when its metadata environment cannot be opened: a
// handle that libdb allocated, dropped without being closed.
[[gnu::noinline]] void dropLibdbHandle(DbEnvCreate create)
{
    void* environment = nullptr;
    if (create(&environment, 0) != 0) std::_Exit(2);
}

// A leak check in a process of its own, after libdb allocated a handle that
// nothing holds: exit code 0 when the check found no leak.
[[noreturn]] void checkAfterADroppedHandle()
{
    void* libdb = dlopen("libdb-5.3.so", RTLD_NOW);
    if (!libdb) std::_Exit(3);
    auto create = reinterpret_cast<DbEnvCreate>(dlsym(libdb, "db_env_create"));
    if (!create) std::_Exit(3);
    dropLibdbHandle(create);
    std::_Exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
}

} // namespace

// The sound server's client library drops libdb's handles in a race with
// another server's stop; a clean run must not fail its leak check for them.
TEST(LeakCheckExceptions, LibdbHandlesDroppedByTheSoundLibraryFailNoLeakCheck)
{
    EXPECT_EXIT(checkAfterADroppedHandle(), ::testing::ExitedWithCode(0), "");
}
#else
TEST(LeakCheckExceptions, LibdbHandlesDroppedByTheSoundLibraryFailNoLeakCheck)
{
    GTEST_SKIP() << "only the AddressSanitizer build checks for leaks";
}
#endif
