#include "app/settings_file_lock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs check in a child process, of another account (nobody) when asked and
// this one is root: true when check held.
bool holdsInChildProcess(const std::function<bool()>& check, bool asAnotherAccount = false)
{
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (asAnotherAccount && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether a second process on the same settings file is refused with a
// sentence that names this process.
bool refusedInAnotherProcess(const std::string& settingsFile, const std::string& runtimeFolder)
{
    const std::string holder = "in use by process " + std::to_string(getpid()) + " ";
    return holdsInChildProcess([&] {
        const SettingsFileLock lock(settingsFile, runtimeFolder);
        return !lock.held() && lock.refusal().find(holder) != std::string::npos;
    });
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

// Only a settings folder that refuses to make the lock file (here one without
// write permission; a read-only one refuses it the same way) has the lock
// taken in the runtime folder, where a second process on the same file is
// refused; without a runtime folder the run is refused. A lock file that is
// there but cannot be opened (another account's, whose run may hold it) and
// a missing folder (another run may make it and lock beside the file) refuse
// the run with the reason and lock nothing in the runtime folder.
TEST(SettingsFileLock, OnlyAFolderThatRefusesToMakeTheLockFileLocksInTheRuntimeFolder)
{
    struct Case {
        const char* what;
        mode_t folderMode;
        bool lockFileThere;
        const char* settingsName;
        const char* refusal; // the reason a run is refused; nullptr: the lock is taken in the runtime folder
    };
    const Case cases[] = {
        {"a folder without write permission", 0555, false, "tarvocom.ini", nullptr},
        {"another account's lock file", 0777, true, "tarvocom.ini", "Permission denied"},
        {"a missing folder", 0777, false, "missing/tarvocom.ini", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        TempFolder runtime;
        ASSERT_EQ(chmod(runtime.path().c_str(), 0777), 0);
        const std::string settings = folder.file(c.settingsName);
        // A lock file that its account alone may open: root's, or one that
        // even its owner may not open.
        if (c.lockFileThere) {
            TempFolder::write(settings + ".lock", "");
            ASSERT_EQ(chmod((settings + ".lock").c_str(), 0), 0);
        }
        ASSERT_EQ(chmod(folder.path().c_str(), c.folderMode), 0);
        const std::string cannot = "The settings file " + settings + " cannot be locked: " + settings +
                                   ".lock cannot be used (" + (c.refusal ? c.refusal : "Permission denied") + ")";
        // When this process is root, the lock is tried by another account:
        // root may open any file and write in any folder.
        EXPECT_TRUE(holdsInChildProcess([&] {
            const SettingsFileLock lock(settings, runtime.path());
            bool ok = false;
            if (c.refusal) {
                ok = !lock.held() && std::filesystem::is_empty(runtime.path()) &&
                     lock.refusal() == cannot + "; this one ends";
            } else {
                const SettingsFileLock unplaced(settings, "");
                ok = lock.held() &&
                     lock.note().starts_with("The settings folder refuses " + settings +
                                             ".lock (Permission denied); the settings file is locked through " +
                                             runtime.path() + "/tarvocom-") &&
                     refusedInAnotherProcess(settings, runtime.path()) &&
                     !refusedInAnotherProcess(folder.file("other.ini"), runtime.path()) &&
                     unplaced.refusal() == cannot + " and XDG_RUNTIME_DIR names no folder for the lock; this one ends";
            }
            if (!ok) std::fprintf(stderr, "%s | %s\n", lock.refusal().c_str(), lock.note().c_str());
            return ok;
        }, true));
        chmod(folder.path().c_str(), 0700);
    }
}

// Every link to one settings file locks the file it leads to, which a save
// replaces: beside that file, or in the runtime folder under that file's
// name, so that no two links to it run at once.
TEST(SettingsFileLock, LinksToOneFileShareTheLockOfThatFile)
{
    for (const bool folderRefuses : {false, true}) {
        SCOPED_TRACE(folderRefuses ? "in the runtime folder" : "beside the file");
        TempFolder dotfiles;
        TempFolder first;
        TempFolder second;
        TempFolder runtime;
        const std::string file = dotfiles.file("tarvocom.ini");
        TempFolder::write(file, "");
        for (const TempFolder* folder : {&first, &second}) {
            ASSERT_EQ(symlink(file.c_str(), folder->file("tarvocom.ini").c_str()), 0);
            ASSERT_EQ(chmod(folder->path().c_str(), 0755), 0);
        }
        ASSERT_EQ(chmod(runtime.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(dotfiles.path().c_str(), folderRefuses ? 0555 : 0700), 0);
        // When this process is root, the refusing folder is tried by another account.
        EXPECT_TRUE(holdsInChildProcess([&] {
            const SettingsFileLock lock(first.file("tarvocom.ini"), runtime.path());
            return lock.held() && TempFolder::exists(file + ".lock") != folderRefuses &&
                   std::filesystem::is_empty(runtime.path()) != folderRefuses &&
                   !TempFolder::exists(first.file("tarvocom.ini.lock")) &&
                   refusedInAnotherProcess(second.file("tarvocom.ini"), runtime.path()) &&
                   refusedInAnotherProcess(file, runtime.path());
        }, folderRefuses));
        chmod(dotfiles.path().c_str(), 0700);
    }
}

} // namespace
