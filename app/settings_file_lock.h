#pragma once

#include "platform/file_lock.h"

#include <memory>
#include <string>

// The lock that lets one process run per settings file. A save replaces the
// settings file, so the lock is a file of its own: "<settings file>.lock"
// beside it, or, where the settings folder refuses to make that file
// (read-only, no permission to make files), "tarvocom-<key>.lock" in the
// user's runtime folder, the key made from the settings file's full path.
// For a settings file that is a link to a regular file, both are taken for
// the file it leads to (ConfigFile::fileBehind), which a save replaces. A
// link or a folder at the lock's path, a lock file there that cannot be
// opened (another account's), a missing settings folder, or no place for the
// lock at all, refuses the run: a second process must never run unlocked on
// the same file.
class SettingsFileLock {
public:
    // runtimeFolder: $XDG_RUNTIME_DIR; empty when it is not set.
    SettingsFileLock(const std::string& settingsFile, const std::string& runtimeFolder);

    bool held() const { return lock_ && lock_->state() == platform::FileLock::State::Held; }
    // The file locked: the settings file, or the file its link led to when
    // the lock was taken (ConfigFile::fileBehind). The run reads and saves
    // this file and never resolves the link again.
    const std::string& file() const { return file_; }
    // When the lock is not held: the sentence that says why, for standard error.
    const std::string& refusal() const { return refusal_; }
    // When the lock is held in the runtime folder: the sentence that says so, for the log.
    const std::string& note() const { return note_; }

private:
    bool take(const std::string& settingsFile, const std::string& lockPath);

    std::string file_;
    std::unique_ptr<platform::FileLock> lock_;
    std::string refusal_;
    std::string note_;
};
