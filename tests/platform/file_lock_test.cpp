/*
 * Checks a file lock from two sides: this process takes it, and a forked child tries the same path
 * and sends back what it saw in its exit code. The lock lasts as long as its object, so leaving a
 * scope is what releases it. The remaining tests take paths where no lock file can be opened and
 * compare the error kept in the lock.
 */
#include "platform/file_lock.h"

#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::FileLock;

// What a lock on path looks like from a second process: its state, and
// whether it names this process as the holder.
int stateInAnotherProcess(const std::string& path)
{
    // Read before the fork, since getpid() in the child would give the child's own id.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        const FileLock lock(path);
        const bool namesParent = lock.holder() == parent;
        // Packs both answers into one exit code: the state times two, plus one if the parent is
        // named. _exit skips static destructors, which in the child would remove the scratch
        // folder the parent still uses.
        _exit(static_cast<int>(lock.state()) * 2 + (namesParent ? 1 : 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches neither constant below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kTakenByParent = static_cast<int>(FileLock::State::Taken) * 2 + 1;
constexpr int kHeldThere = static_cast<int>(FileLock::State::Held) * 2;

TEST(FileLock, KeepsOtherProcessesOutUntilReleased)
{
    const std::string path = scratchPath("settings.ini.lock");
    {
        const FileLock lock(path);
        ASSERT_EQ(lock.state(), FileLock::State::Held);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(stateInAnotherProcess(path), kTakenByParent);
    }
    EXPECT_EQ(stateInAnotherProcess(path), kHeldThere);
}

TEST(FileLock, AFileThatCannotBeMadeFails)
{
    const FileLock lock(scratchPath("missing-folder/settings.ini.lock"));
    EXPECT_EQ(lock.state(), FileLock::State::Failed);
    EXPECT_EQ(lock.error(), ENOENT);
}

// Whatever sits at the lock's path but a file fails the lock, and nothing is
// made elsewhere through a link.
TEST(FileLock, ALinkOrAFolderAtThePathFails)
{
    struct Case {
        const char* what;
        int (*make)(const std::string& path);
        int error;
    };
    const Case cases[] = {
        {"a link to a missing file", [](const std::string& p) { return symlink((p + ".target").c_str(), p.c_str()); },
         ELOOP},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, EISDIR},
        {"a link to itself", [](const std::string& p) { return symlink(p.c_str(), p.c_str()); }, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratchPath(std::string(c.what) + ".ini.lock");
        ASSERT_EQ(c.make(path), 0);
        const FileLock lock(path);
        EXPECT_EQ(lock.state(), FileLock::State::Failed);
        EXPECT_EQ(lock.error(), c.error);
        EXPECT_NE(access((path + ".target").c_str(), F_OK), 0);
    }
}

} // namespace
