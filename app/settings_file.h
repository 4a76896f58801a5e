#pragma once

#include "params/settings_text.h"

#include <functional>
#include <string>
#include <vector>

class ParamTree;
namespace TarvoLogger {
class Logger;
}

// The settings file: read into the parameters at start-up, written back with
// rotation so that an interrupted write never destroys the last good copy.
namespace ConfigFile {

// The file that the settings at path are read from, saved to and locked
// beside: for a symbolic link to a regular file (as dotfile managers leave
// one), the file it leads to, every link on the way resolved, so that a save
// keeps the link; else path itself. It is resolved once, when the lock is
// taken; each function below takes the file it gave and never resolves a
// link again: a link still at that name (one that led to nothing usable
// then) is reported as the other paths that are not regular files are, and
// never renamed over.
std::string fileBehind(const std::string& path);

// How a load went.
struct LoadResult {
    bool found = false;      // a file (or its backup) was read
    bool fromBackup = false; // the ".bak" copy was read
    // The file (or its backup, with neither read) was there but held no
    // setting: loadAndApply starts as for a file without the stream version.
    bool unreadable = false;
    // Where the file read only in part is kept whole (see loadAndApply), or empty.
    std::string partCopy;
    // Why the file or its backup was not read (not text), or that it is
    // read only in part (or, a backup beside a file that was read, would
    // be), each sentence saying what became of it; the path last, as the
    // error list keeps only the start of a long line. Already logged, for
    // the error list.
    std::vector<std::string> problems;
    // What the load found that blocks every save, in the same form: a file
    // that is not a regular file, or that can be neither kept aside nor
    // copied, so that it is never saved over; each sentence says that
    // changes will not be kept. Not logged: the caller says them, the start
    // with what else keeps saves from working.
    std::vector<std::string> savesBlocked;
    // Why no settings can be read although a file holds them: the settings
    // file is there but cannot be read (no permission, an I/O error, a read
    // cut short, a folder or a device at its name) and neither can a backup
    // in its place, or the backup of a missing file cannot be read; the
    // sentence names the file and why, and what becomes of the run (see
    // Reading), the path last. Not logged: the caller says it, and nothing
    // is applied.
    std::string noSettings;
    std::string text; // the lines read
    IniMap map;
};

// Which read of the file a load is: the start's, which ends the run when no
// settings can be read, or a later one (the headless "Configure web
// interface"), after which the settings in use are kept.
enum class Reading { AtStart, Again };

// Reads path, or path + ".bak" when path is missing or cannot be read. A
// file that is there but cannot be read (see noSettings) is never saved
// over nor removed: with its backup read in its place, it is moved aside to
// "<path>.unreadable-<time>" (a folder or a device is left where it is, and
// blocks every save), and without one it is left as it was. A file that
// no save leaves (one that is not text: a NUL byte, a UTF-16 byte-order
// mark; or one with something in it but not one setting) is never read and
// never saved over: it is moved aside to "<path>.unreadable-<time>", and
// the backup or the defaults are read instead. Anything at either path
// that is not a regular file (a folder, a FIFO) is never opened for reading
// nor moved; a link at the backup is never followed. Lines end as
// SettingsLines takes them.
LoadResult load(const std::string& path, TarvoLogger::Logger& logger, Reading reading = Reading::AtStart);

// What keeps saves of the tree's settings to path from working, one sentence
// each (the path last), for the start to say: path + ".NEW" or path +
// ".bak" is neither a regular file nor a link (which a save removes), or
// the folder cannot take a file holding them (a name too long for it,
// read-only, no permission, a full disk, a quota, an I/O error). Leaves
// nothing on disk.
std::vector<std::string> savingProblems(ParamTree& tree, const std::string& path);

// Under the tree's settings mutex and its loading flag: loads the file and
// sets every stored parameter from it (none when noSettings is set). A line the
// settings do not take as written is reported with its number (the first few
// dropped lines, then how many more): one that is neither blank, a comment, a
// section nor "key=value" ("[" without "]" included), a section or comment
// holding a CR, a key that is no setting of its section, a value that is not a
// number for a numeric setting (which keeps its value), a value a setting takes
// only limited or cut (with the value given and the value used); a list setting
// reports a value it refuses. A file with any such line is read only in part:
// what could be read is used, and a copy of the file as it was is kept as
// "<path>.read-in-part-<time>" (or the copy of the same bytes kept before),
// named in the log and in problems. A file kept aside starts as one without the
// stream version does, in stream format 1. A backup beside a file that was read
// (a save that did not finish left it) is kept as the first save would keep it;
// one that can be neither moved nor copied aside blocks every save, and
// savesBlocked says so.
LoadResult loadAndApply(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger);

// How a save went: saved, or the sentence that says why not, for the log and
// the error list (not logged): what failed and why, that changes will not
// be kept, then the path that failed.
struct SaveResult {
    std::string failure;
    // What the save kept aside first (a file it could not read, or read
    // only in part), one sentence each, the path last: logged, for the
    // error list.
    std::vector<std::string> keptAside;
    explicit operator bool() const { return failure.empty(); }
};

// Under the tree's settings mutex: writes the stored parameters to a new
// path + ".NEW" (made afresh, mode 0600, whatever was there removed as a
// name and never written through; CR LF line ends, flushed to the disk),
// moves the old file to ".bak" (a link at ".bak" is removed as a name), the
// new one into place, never over anything, flushes the folder and removes
// the ".bak". A failure leaves the last good copy readable under path or
// path + ".bak"; the result says whether the file was replaced, and if not,
// which path failed and why. Nothing is saved while path is anything but a
// regular file (a link included) or ".NEW" or ".bak" is anything but a
// regular file or a link; none of these is ever moved. A file at path or
// ".bak" that load() would keep aside, or that is there but cannot be read
// now, is first kept aside, and one
// loadAndApply() would read only in part is first copied aside (a copy of
// the same bytes kept before serves), which the log says; when that cannot
// be done, nothing is saved. The final rename never goes over anything;
// where the file system refuses the no-replace flag, the name is looked up
// first. beforeReplacing, for tests: runs once the new copy is written,
// right before the old file is moved aside.
[[nodiscard]] SaveResult save(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger,
                              const std::function<void()>& beforeReplacing = {});

} // namespace ConfigFile
