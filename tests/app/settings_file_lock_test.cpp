#include "app/settings_file_lock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether a second process on the same settings file is refused with a
// sentence that names this process.
bool refusedInAnotherProcess(const std::string& settingsFile, const std::string& runtimeFolder)
{
    const std::string holder = "in use by process " + std::to_string(getpid()) + " ";
    const pid_t child = fork();
    if (child == 0) {
        const SettingsFileLock lock(settingsFile, runtimeFolder);
        _exit(!lock.held() && lock.refusal().find(holder) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A link or a folder at the lock's path refuses the run with the reason, also
// where a runtime folder could hold a lock; nothing is made through a link.
TEST(SettingsFileLock, ALinkOrAFolderAtTheLockRefusesTheRun)
{
    struct Case {
        const char* what;
        int (*make)(const std::string& lock, const std::string& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a missing file",
         [](const std::string& l, const std::string& e) { return symlink(e.c_str(), l.c_str()); },
         "Too many levels of symbolic links"},
        {"a folder", [](const std::string& l, const std::string&) { return mkdir(l.c_str(), 0700); }, "Is a directory"},
        {"a link to itself", [](const std::string& l, const std::string&) { return symlink(l.c_str(), l.c_str()); },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        TempFolder runtime;
        const std::string settings = folder.file("tarvocom.ini");
        const std::string elsewhere = folder.file("elsewhere");
        ASSERT_EQ(c.make(settings + ".lock", elsewhere), 0);
        const SettingsFileLock lock(settings, runtime.path());
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(lock.refusal(), "The settings file " + settings + " cannot be locked: " + settings +
                                      ".lock cannot be used (" + c.reason + "); this one ends");
        EXPECT_FALSE(TempFolder::exists(elsewhere));
    }
}

// A settings folder that will not hold the lock file (here a missing one; a
// read-only one refuses it the same way) has the lock taken in the runtime
// folder, where a second process on the same file is refused; without a
// runtime folder the run is refused.
TEST(SettingsFileLock, AFolderThatRefusesTheLockFileLocksInTheRuntimeFolder)
{
    TempFolder runtime;
    TempFolder home;
    const std::string settings = home.file("missing/tarvocom.ini");
    {
        const SettingsFileLock lock(settings, runtime.path());
        ASSERT_TRUE(lock.held()) << lock.refusal();
        EXPECT_EQ(lock.note().rfind("The settings folder refuses " + settings +
                                        ".lock (No such file or directory); the settings file is locked through " +
                                        runtime.path() + "/tarvocom-",
                                    0),
                  0u)
            << lock.note();
        EXPECT_TRUE(refusedInAnotherProcess(settings, runtime.path()));
        EXPECT_FALSE(refusedInAnotherProcess(home.file("missing/other.ini"), runtime.path()));
    }
    const SettingsFileLock unplaced(settings, "");
    EXPECT_FALSE(unplaced.held());
    EXPECT_EQ(unplaced.refusal(), "The settings file " + settings + " cannot be locked: " + settings +
                                      ".lock cannot be used (No such file or directory) and XDG_RUNTIME_DIR names no "
                                      "folder for the lock; this one ends");
}

} // namespace
