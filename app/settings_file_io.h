#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The disk steps of the settings file: the reads of the file and its
// backup, the writes of the saves and of the start's check of its folder.
// Every step that a full disk, a quota, an I/O error, a permission, a
// read-only mount or a name too long can fail goes through here, so that
// tests can fail any of them at any moment of a run.
namespace SettingsFileIo {

// A step on a path: a read, or a step of a save.
enum class Step { Read, Create, Write, Sync, Rename, Remove };

// For tests: the errno value that step fails with on path (for a rename,
// the path renamed), or 0 to take it to the system.
using Fault = int (*)(Step step, const std::string& path);
// Null takes every step to the system again.
void setFaultForTests(Fault fault);

// The folder holding path ("." for a bare name).
std::string folderOf(const std::string& path);

// The bytes of a regular file, or why they could not be read.
struct FileBytes {
    std::optional<std::string> text;
    // Why text is missing: EISDIR for a folder, ENODEV for anything else
    // that is not a regular file (a FIFO is never waited on); else the error
    // of the open or of a read, EIO for a read that ended before the size
    // the file had when it was opened (or before the read's limit).
    int error = 0;
    // Nothing is at the path, nor can be: no such name (a link not
    // followed counts as none, a followed one that leads nowhere too), a
    // file where a folder of the path should be, a name too long for the
    // file system.
    bool missing() const { return !text && (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG); }
};

// How much of a file a read takes, and whether a link at its name is
// followed (a system file may be one) or counts as no file.
struct ReadScope {
    std::size_t limit = SIZE_MAX;
    bool followLink = false;
};

// Reads the regular file at path, up to scope's limit.
FileBytes readRegular(const std::string& path, ReadScope scope = {});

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

} // namespace SettingsFileIo
