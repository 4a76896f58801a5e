#pragma once

#include <string>
#include <string_view>

// The writes of the settings file's saves and of the start's check of its
// folder. Every step that a full disk, a quota, an I/O error, a read-only
// mount or a name too long can fail goes through here, so that tests can
// fail any of them at any moment of a run.
namespace SettingsWrites {

// A step of a save on a path.
enum class Step { Create, Write, Sync, Rename, Remove };

// For tests: the errno value that step fails with on path (for a rename,
// the path renamed), or 0 to take it to the system.
using Fault = int (*)(Step step, const std::string& path);
// Null takes every step to the system again.
void setFaultForTests(Fault fault);

// The folder holding path ("." for a bare name).
std::string folderOf(const std::string& path);

// Writes text to a file made at path, owner only and flushed to the disk;
// false (errno says why) when something is at path (EEXIST) or the write
// fails, which leaves what was written for the caller to remove.
bool writeNewFile(const std::string& path, std::string_view text);

// Removes path when it is there (a link as a name, never what it leads to);
// false (errno says why) when it stays.
bool removeIfPresent(const std::string& path);

// rename(), over whatever is at to; false with errno.
bool renameOver(const std::string& from, const std::string& to);

// platform::renameNoReplace: never over anything; false with errno.
bool renameNoReplace(const std::string& from, const std::string& to);

// Flushes the folder holding path, so that its renames reach the disk.
void syncFolderOf(const std::string& path);

// Whether folder takes a new file holding text: an unnamed file is made
// there, written with it, flushed to the disk and closed, which leaves
// nothing behind, also when the process is killed meanwhile. Making the
// file alone needs no room on the disk: its bytes do. 0 when it takes
// them; else the errno value that refused them (EOPNOTSUPP, EISDIR or
// EINVAL from a file system that makes no unnamed files).
int probeUnnamedFile(const std::string& folder, std::string_view text);

} // namespace SettingsWrites
