#include "app/settings_file.h"

#include "app/settings_file_io.h"
#include "logging/logger.h"
#include "params/p_enum.h"
#include "params/param_tree.h"
#include "platform/error_text.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SettingsFileIo::FileBytes;
using SettingsFileIo::folderOf;
using SettingsFileIo::readRegular;
using SettingsFileIo::removeIfPresent;
using SettingsFileIo::syncFolderOf;
using SettingsFileIo::writeNewFile;
using TarvoLogger::LogLevel;

constexpr auto kSettingsMutexWait = std::chrono::milliseconds(10000);
constexpr int kBusyWaitSteps = 100;
// Room for a report on a limited value: the longest text value (a 1024-character whitelist) and the words around it.
constexpr std::size_t kLimitDescriptionSize = 1200;
// Names tried for a file kept aside within one second.
constexpr int kAsideNames = 9;
// What the names of files kept beside the settings file hold after its name:
// one no setting could be read from, moved aside; a copy of one read only in part.
constexpr const char* kUnreadableKind = ".unreadable-";
constexpr const char* kPartKind = ".read-in-part-";
// Ignored lines warned one by one; a file full of them is summed up after these.
constexpr int kStrayLinesShown = 10;
// Room in a warning for the text of an ignored line.
constexpr int kStrayLineShownLength = 64;

// What a link at a settings path is to a save. The settings file's link was
// resolved when the lock was taken, so a link still at the file's name is
// never read nor renamed over; a link at the new copy or the backup is
// removed as a name and never followed.
enum class AtLink { Refused, RemovedAsName };

bool isLink(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link whose file is missing holds no settings, as a missing file holds none.
bool leadsNowhere(const std::string& path)
{
    struct stat status {};
    return isLink(path) && stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// What the thing at path is when a save must leave it as it is (anything but
// a regular file, a link as atLink says); empty when it is a regular file or
// missing. A save would move it or fail on it, and reading a FIFO would wait
// forever.
std::string notRegularReason(const std::string& path, AtLink atLink)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    if (S_ISLNK(status.st_mode)) {
        if (atLink == AtLink::RemovedAsName) return {};
        if (stat(path.c_str(), &status) != 0)
            return fmt::format("it is a link that leads to nothing usable: {}", platform::errorText(errno));
        if (S_ISREG(status.st_mode)) return "it is a link that led to no regular file when the settings were locked";
    }
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (S_ISFIFO(status.st_mode)) return "it is a FIFO";
    if (S_ISSOCK(status.st_mode)) return "it is a socket";
    return "it is a device";
}

// An error-list entry keeps only the first 256 characters of its line: what
// happened, why, what becomes of the file and the name of a copy kept come
// first, and the path, which may be long, last.
std::string pathLast(const std::string& said, const std::string& path)
{
    return said + ": " + path;
}

// Which file a sentence is about, in words the cut of a long path never hides.
const char* fileWord(bool backup)
{
    return backup ? "settings backup" : "settings file";
}

// What is said, before the path, of a settings path a save must leave as it is.
std::string notRegularWords(const std::string& reason)
{
    return fmt::format("A settings path is not a regular file ({}), so it is never moved and changes will not be kept "
                       "until it is removed",
                       reason);
}

// The name of a file kept beside the settings file, without its folder.
std::string nameInFolder(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Why text cannot be settings, or null. A save writes settings as text
// only: a NUL byte or a UTF-16 byte-order mark comes from another program (an
// editor saving "Unicode", a damaged disk), and so does a file with something
// in it but not one setting (old CR lines with an LF line added, which read
// as one long line); saving the defaults over such a file would lose it.
const char* unreadableReason(const std::string& text)
{
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return "it is UTF-16 text (save it as UTF-8 or ANSI text)";
    if (text.find('\0') != std::string::npos) return "it holds a NUL byte, which text never holds";
    if (text.find_first_not_of(" \t\r\n") != std::string::npos && parseSettingsText(text).empty())
        return "not one setting (key=value) can be read from it (in a file with an LF, a lone CR ends no line)";
    return nullptr;
}

// The number of the last line of text that reads exactly line (its line end
// aside), or 0.
int lineNumberOf(const std::string& text, const std::string& line)
{
    int found = 0;
    SettingsLines lines(text);
    for (std::string_view current; lines.next(current);)
        if (current == line) found = lines.number();
    return found;
}

// What the load says of the lines it does not take as written, one warning
// each: a file with any of them is read only in part.
using LineNotes = std::vector<std::string>;

// Why the reader drops a line although it means something to whoever wrote
// it, or null: a line too long for any setting, a stray line, a section or
// comment hiding a CR (the lines of an editor that ends lines with CR alone,
// in a file that has an LF), a setting this program does not have (a
// misspelt key, a key under the wrong section).
const char* whyLineIsDropped(std::string_view line, const std::string& section, const IniMap& known)
{
    if (isTooLongForASetting(line)) return "is longer than any setting can be; the whole line is ignored";
    if (isStraySettingsLine(line)) return "is neither a section, a setting (key=value) nor a comment; it is ignored";
    if (!isSettingLine(line))
        return line.find('\r') == std::string_view::npos
                   ? nullptr
                   : "holds a CR, which ends no line in a file with LF line ends; what follows it is not read";
    const auto keys = known.find(section);
    const std::string key(line.substr(0, line.find('=')));
    return keys != known.end() && keys->second.contains(key) ? nullptr : "is no setting of its section; it is ignored";
}

// A line the reader drops is said with its number, so that a line an editor
// broke or a setting typed without its "=" is found; a file full of them says
// how many more there are instead of filling the log.
void noteDroppedLines(const ParamTree& tree, const std::string& text, const std::string& path, LineNotes& notes)
{
    IniMap known = tree.settingsMap();
    // Read by the stream version's rule, though never written.
    known["Orvane Tarvocom Encoder"]["Orvane Tarvocom Enabled"];
    int dropped = 0;
    std::string section;
    SettingsLines lines(text);
    for (std::string_view line; lines.next(line);) {
        readSectionLine(line, section);
        const char* why = whyLineIsDropped(line, section, known);
        if (!why || ++dropped > kStrayLinesShown) continue;
        // The log shows a CR in it escaped.
        notes.push_back(fmt::format("Settings file {}, line {}: \"{}\" {}", path, lines.number(),
                                    line.substr(0, kStrayLineShownLength), why));
    }
    if (dropped > kStrayLinesShown)
        notes.push_back(fmt::format("Settings file {}: {} more lines are ignored", path, dropped - kStrayLinesShown));
}

bool isNumericKind(ParamTypeCode code)
{
    switch (code) {
    case ParamTypeCode::Bool:
    case ParamTypeCode::Float:
    case ParamTypeCode::FloatDb:
    case ParamTypeCode::Tilt:
    case ParamTypeCode::Int:
    case ParamTypeCode::Dec:
        return true;
    default:
        return false;
    }
}

bool isFiniteNumber(const std::string& text)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(value);
}

// Drops from the map every value that a numeric setting cannot take, with a
// warning naming its line, so that the setting keeps its value.
void dropBadNumbers(const ParamTree& tree, IniMap& map, const std::string& text, const std::string& path,
                    LineNotes& notes)
{
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const Param& entry = *tree.entry(i);
        if (!entry.isStored() || !isNumericKind(entry.typeCode())) continue;
        const auto section = map.find(entry.sectionName());
        if (section == map.end()) continue;
        const auto value = section->second.find(entry.storageKey(0));
        if (value == section->second.end() || isFiniteNumber(value->second)) continue;
        notes.push_back(fmt::format("Settings file {}, line {}: \"{}\" is not a number; {} keeps its value", path,
                                    lineNumberOf(text, value->first + "=" + value->second), value->second,
                                    value->first));
        section->second.erase(value);
    }
}

// The destination rows: "Orvane Tarvocom Enabled n" and "Orvane Tarvocom Port n".
constexpr int32_t kDestinationEnabledId = 4217;
constexpr int32_t kDestinationPortId = 4417;
constexpr int32_t kDestinationRows = 100;

bool isPortNumber(const std::string& text)
{
    int32_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// A destination whose port in the file is not one of 1..65535 would send to a
// port nobody chose: the row is switched off and its port keeps its value.
void switchOffDestinationsWithBadPorts(const ParamTree& tree, IniMap& map, const std::string& text,
                                       const std::string& path, LineNotes& notes)
{
    for (int32_t row = 0; row < kDestinationRows; ++row) {
        const Param* port = tree.findById(kDestinationPortId + row);
        const Param* enabled = tree.findById(kDestinationEnabledId + row);
        if (!port || !enabled) continue;
        const auto section = map.find(port->sectionName());
        if (section == map.end()) continue;
        const auto value = section->second.find(port->storageKey(0));
        if (value == section->second.end() || isPortNumber(value->second)) continue;
        notes.push_back(
            fmt::format("Settings file {}, line {}: {} \"{}\" is not a port from 1 to 65535; the destination stays off",
                        path, lineNumberOf(text, value->first + "=" + value->second), value->first, value->second));
        section->second.erase(value);
        // assign(count, char): g++ 12 at -O3 reports a string literal's copy
        // here as an overlapping memcpy that cannot happen.
        map[enabled->sectionName()][enabled->storageKey(0)].assign(1, '0');
    }
}

// A value a setting takes only limited or cut (a number outside its limits
// takes the nearest limit, a long text is cut) is reported with the setting,
// the value given and the value used.
void noteLimitedValues(const ParamTree& tree, const IniMap& map, const std::string& text, const std::string& path,
                       LineNotes& notes)
{
    char description[kLimitDescriptionSize];
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const Param& entry = *tree.entry(i);
        if (!entry.isStored()) continue;
        const auto section = map.find(entry.sectionName());
        if (section == map.end()) continue;
        const auto value = section->second.find(entry.storageKey(0));
        if (value == section->second.end() || !entry.describeLimitedText(value->second.c_str(), description))
            continue;
        notes.push_back(fmt::format("Settings file {}, line {}: {} {}", path,
                                    lineNumberOf(text, value->first + "=" + value->second), value->first,
                                    description));
    }
}

std::string withCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Every line of text the settings do not take as written, one warning each;
// map loses the values no setting may take. A file with any is read only in
// part.
LineNotes checkLines(const ParamTree& tree, IniMap& map, const std::string& text, const std::string& path)
{
    LineNotes notes;
    noteDroppedLines(tree, text, path, notes);
    switchOffDestinationsWithBadPorts(tree, map, text, path, notes);
    dropBadNumbers(tree, map, text, path, notes);
    noteLimitedValues(tree, map, text, path, notes);
    return notes;
}

// Whether a list setting refuses its value in map; the list says so itself
// when the value is set.
bool refusesAnOption(const ParamTree& tree, const IniMap& map)
{
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const auto* list = dynamic_cast<const PEnum*>(tree.entry(i));
        if (!list || !list->isStored()) continue;
        const std::string value(lookupSetting(map, list->sectionName(), list->storageKey(0), ""));
        if (list->refusesText(value.c_str())) return true;
    }
    return false;
}

// Whether the settings of a file read only in part are in use: those of the
// file the start read are; those of a backup beside a file that was read
// (a save which did not finish left it), or of a file edited since the
// start, are not.
enum class PartRead { Used, Unused };

// What becomes of a file read only in part (the settings file or its
// backup), for the log and the error list: copy is where it is kept, or empty
// when no copy could be made (error says why); every save then fails, and
// says what the start said of the same file, so that the episode logs it
// once: of the settings file, whose edits since the start a save cannot
// tell, that sentence says nothing of what is used.
std::string partReadSentence(const std::string& path, bool backup, const std::string& copy, int error, PartRead use)
{
    const bool used = use == PartRead::Used;
    const char* readInPart = used ? "is read only in part" : "would be read only in part";
    if (copy.empty()) {
        const bool unusedBackup = backup && !used;
        return pathLast(fmt::format("Changes will not be kept: the {} {} and cannot be copied aside ({}), so it is "
                                    "never saved over{}",
                                    fileWord(backup), backup ? readInPart : "is read only in part",
                                    platform::errorText(error), unusedBackup ? "; nothing of it is used" : ""),
                        path);
    }
    return pathLast(fmt::format("The {} {} and is kept whole as {}; {}", fileWord(backup), readInPart,
                                nameInFolder(copy),
                                used ? "what could be read is used (the log names the lines not taken)"
                                     : "nothing of it is used"),
                    path);
}

// Takes the settings mutex for at most 10 s; a time-out lets the caller go on without it.
class SettingsLock {
public:
    explicit SettingsLock(ParamTree& tree) : tree_(tree), held_(tree.settingsMutex.try_lock_for(kSettingsMutexWait)) {}
    ~SettingsLock()
    {
        if (held_) tree_.settingsMutex.unlock();
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

private:
    ParamTree& tree_;
    bool held_;
};

// The names a file kept beside path may take, in the order they are tried:
// "<path><kind><local time>", then that name with "-2" up to "-9".
std::vector<std::string> asideNames(const std::string& path, const char* kind)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + kind + stamp;
    std::vector<std::string> names{base};
    for (int n = 2; n <= kAsideNames; ++n) names.push_back(base + "-" + std::to_string(n));
    return names;
}

// Moves the file at path to "<path>.unreadable-<local time>" (asideNames),
// never over another file. The name it has now, or empty when it could not be
// moved (errno says why).
std::string keepAside(const std::string& path)
{
    for (const std::string& aside : asideNames(path, kUnreadableKind)) {
        if (SettingsFileIo::renameNoReplace(path, aside)) {
            syncFolderOf(path);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// A copy of a file read only in part kept beside it earlier: one whose name
// starts "<path>.read-in-part-" and whose bytes are those of text. Its name,
// or empty.
std::string earlierCopy(const std::string& path, const std::string& text)
{
    const std::string prefix = std::filesystem::path(path).filename().string() + kPartKind;
    std::error_code error;
    std::filesystem::directory_iterator entry(folderOf(path), error);
    for (const std::filesystem::directory_iterator end; !error && entry != end; entry.increment(error)) {
        if (!entry->path().filename().string().starts_with(prefix)) continue;
        std::string name = folderOf(path) + "/" + entry->path().filename().string();
        if (readRegular(name).text == text) return name;
    }
    return {};
}

// Keeps text, the file at path as it was read, beside it as
// "<path>.read-in-part-<local time>" (asideNames), so that a save never
// loses what the reader could not take; a copy kept earlier with the same
// bytes serves again, so restarts add none. Its name, or empty when none
// can be made (errno says why); made says whether it is new.
std::string keepCopy(const std::string& path, const std::string& text, bool& made)
{
    made = false;
    if (std::string earlier = earlierCopy(path, text); !earlier.empty()) return earlier;
    for (const std::string& copy : asideNames(path, kPartKind)) {
        if (writeNewFile(copy, text)) {
            syncFolderOf(path);
            made = true;
            return copy;
        }
        const int error = errno;
        if (error != EEXIST) {
            removeIfPresent(copy);
            errno = error;
            break;
        }
    }
    return {};
}

// A file at path (the settings file or its backup) that cannot be read as
// settings, for the reason given, may hold the station's settings: it is
// never saved over nor removed, but kept aside. What the sentence that says
// so and where holds before the path (see pathLast), not yet logged.
// keptAside says whether it moved; one that cannot be moved fails every save.
std::string keepUnreadableAside(const std::string& path, bool backup, const std::string& reason, bool& keptAside)
{
    const std::string aside = keepAside(path);
    const int error = errno;
    keptAside = !aside.empty();
    return keptAside ? fmt::format("The {} cannot be read, as {}, and is kept as {}", fileWord(backup), reason,
                                   nameInFolder(aside))
                     : fmt::format("Changes will not be kept: the {} cannot be read, as {}, nor moved aside ({}), so "
                                   "it is never saved over",
                                   fileWord(backup), reason, platform::errorText(error));
}

// A file whose text cannot be settings (unreadableReason) is kept aside;
// empty when the text can be read.
std::string keepAsideWhenNotSettings(const std::string& path, bool backup, const std::string& text, bool& keptAside)
{
    keptAside = false;
    const char* reason = unreadableReason(text);
    return reason ? keepUnreadableAside(path, backup, reason, keptAside) : std::string();
}

// Why a file that is there could not be read (no permission, an I/O error,
// a read cut short), in the words of keepUnreadableAside.
std::string readFailure(int error)
{
    return fmt::format("reading it fails ({})", platform::errorText(error));
}

// Why the folder of path cannot take a save of text, or empty: the names a
// save makes do not fit the folder's file system, or a file holding text
// cannot be made there (read-only, no permission, a full disk, a quota, an
// I/O error). The probe is an unnamed file written with text and flushed
// (making a file needs no room on the disk; its bytes do), gone when it is
// closed, so nothing is left behind whatever happens. A file system without
// unnamed files (FUSE, NFS, CIFS) is asked by making and removing the save's
// own new copy, whose name every save clears first: such a server may refuse
// what the folder's mode bits allow (one that maps root to nobody, one that
// serves a mount read-only).
std::string whyFolderRefusesSaves(const std::string& path, const std::string& text)
{
    const std::string folder = folderOf(path);
    const std::string fresh = path + ".NEW";
    const long longestName = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longestName > 0 && nameInFolder(fresh).size() > static_cast<std::size_t>(longestName))
        return platform::errorText(ENAMETOOLONG);
    const int refused = SettingsFileIo::probeUnnamedFile(folder, text);
    if (refused == 0) return {};
    if (refused != EOPNOTSUPP && refused != EISDIR && refused != EINVAL) return platform::errorText(refused);
    struct stat status {};
    if (lstat(fresh.c_str(), &status) == 0)
        return access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : platform::errorText(errno);
    if (!writeNewFile(fresh, text)) {
        const int error = errno;
        if (error != EEXIST) removeIfPresent(fresh);
        return platform::errorText(error);
    }
    return removeIfPresent(fresh) ? std::string() : platform::errorText(errno);
}

// The reading of the file at path: its text, or nothing with the problem
// that kept it from being read, said before the path (empty when it is missing).
struct FileRead {
    std::optional<std::string> text;
    std::string problem;
    bool unreadable = false; // it was there but held no settings (kept aside, or kept as it is)
    bool blocksSaves = false; // it is left where it is, and no save goes over it
    // Why it is there but could not be read at all (not a regular file, no
    // permission, an I/O error, a read cut short); empty when it was read or
    // is not there. The settings in a file that failed are not known, so
    // that the start never runs on the defaults in its place.
    std::string failure;
    bool failed() const { return !failure.empty(); }
};

FileRead readSettingsFile(const std::string& path, bool backup, AtLink atLink)
{
    FileRead read;
    if (const std::string reason = notRegularReason(path, atLink); !reason.empty()) {
        read.problem = notRegularWords(reason);
        read.blocksSaves = true;
        if (!leadsNowhere(path)) read.failure = reason;
        return read;
    }
    FileBytes bytes = readRegular(path);
    if (!bytes.text) {
        if (!bytes.missing()) read.failure = readFailure(bytes.error);
        return read;
    }
    read.text = std::move(bytes.text);
    bool keptAside = false;
    if (read.text) read.problem = keepAsideWhenNotSettings(path, backup, *read.text, keptAside);
    read.unreadable = !read.problem.empty();
    read.blocksSaves = read.unreadable && !keptAside;
    if (read.unreadable) read.text.reset();
    return read;
}

// A file that is there but could not be read, now that the settings are
// read from elsewhere, is kept aside before any save can replace it, or
// blocks every save; read takes the sentence that says which.
void keepFailedReadAside(const std::string& path, bool backup, FileRead& read)
{
    bool keptAside = false;
    read.problem = keepUnreadableAside(path, backup, read.failure, keptAside);
    read.blocksSaves = !keptAside;
}

// Why the start has no settings to run on: the settings file is there but
// cannot be read, and no backup can be read in its place; or there is no
// file to read (none, or one that held no settings) and its backup cannot
// be read. The one that failed first is named, and what becomes of the
// run: the start ends rather than run on the defaults, a later read keeps
// the settings in use.
std::string noSettingsSentence(const std::string& path, const FileRead& main, const FileRead& copy,
                               ConfigFile::Reading reading)
{
    const char* outcome = reading == ConfigFile::Reading::AtStart
                            ? "so Tarvocom ends rather than start on the default settings"
                            : "so the settings in use are kept";
    if (!main.failed())
        return pathLast(fmt::format("The settings backup cannot be read, as {}, and the settings file {}, {}",
                                    copy.failure, main.unreadable ? "holds no settings" : "is missing", outcome),
                        path + ".bak");
    std::string backupSaid = "there is no backup";
    if (copy.failed()) backupSaid = fmt::format("nor can its backup, as {}", copy.failure);
    if (copy.unreadable) backupSaid = "its backup holds no settings";
    return pathLast(fmt::format("The settings file cannot be read, as {}, and {}, {}", main.failure, backupSaid, outcome),
                    path);
}

// A save that failed at step on path, and why: the sentence for the log and
// the error list.
ConfigFile::SaveResult failed(int error, const char* step, const std::string& path)
{
    return {pathLast(fmt::format("Failed to save settings (cannot {}: {}), so changes will not be kept until a save "
                                 "works",
                                 step, platform::errorText(error)),
                     path),
            {}};
}

ConfigFile::SaveResult leftAsItIs(const std::string& path, const std::string& reason)
{
    return {pathLast(notRegularWords(reason), path), {}};
}

// What keeping an old file before it is replaced did: whether it may be
// replaced now, and the sentence that says what became of it, for the log
// (empty when nothing was to be done, or a copy kept earlier serves).
struct OldFileKept {
    bool replaceable = true;
    std::string said;
};

// The file at path (the settings file or its backup), whose text is old,
// before a save replaces or removes it: a file that cannot be settings is
// moved aside, and one the settings would take only in part (edited since
// the start) is copied aside; a file neither can be done for is never
// replaced, and no save works while it is there. use: whether the run's
// settings were read from it.
OldFileKept keepOldFile(const ParamTree& tree, const std::string& path, bool backup, const std::string& old,
                        PartRead use)
{
    bool keptAside = false;
    if (const std::string note = keepAsideWhenNotSettings(path, backup, old, keptAside); !note.empty())
        return {keptAside, pathLast(note, path)};
    IniMap map = parseSettingsText(old);
    if (checkLines(tree, map, old, path).empty() && !refusesAnOption(tree, map)) return {};
    bool made = false;
    const std::string copy = keepCopy(path, old, made);
    const int error = errno;
    return {!copy.empty(),
            made || copy.empty() ? partReadSentence(path, backup, copy, error, use) : std::string()};
}

// The old file at path (the settings file or its backup), as read now by
// a save about to replace or remove it, or by the start: one that is not
// there (a link at the backup is removed as a name) needs nothing; one that
// is there but cannot be read is kept aside whole before anything replaces
// it, or nothing does; one that can is kept as keepOldFile says.
OldFileKept keepOldFileAsRead(const ParamTree& tree, const std::string& path, bool backup, const FileBytes& bytes,
                              PartRead use)
{
    if (bytes.missing()) return {};
    if (bytes.text) return keepOldFile(tree, path, backup, *bytes.text, use);
    // Not a regular file since the checks: never moved.
    if (bytes.error == EISDIR || bytes.error == ENODEV)
        return {false, pathLast(notRegularWords(notRegularReason(path, AtLink::Refused)), path)};
    bool keptAside = false;
    const std::string said = keepUnreadableAside(path, backup, readFailure(bytes.error), keptAside);
    return {keptAside, pathLast(said, path)};
}

// Moves the old file at path, when there is one, to backup. A link that took
// its name since the checks is put back and left as it is: the new copy
// renamed over that name would turn the link into a file.
ConfigFile::SaveResult moveOldFileAside(const std::string& path, const std::string& backup)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return {};
    if (!removeIfPresent(backup)) return failed(errno, "remove the old backup", backup);
    if (!SettingsFileIo::renameOver(path, backup)) return failed(errno, "move the settings file to its backup", path);
    if (!isLink(backup)) return {};
    SettingsFileIo::renameNoReplace(backup, path);
    return leftAsItIs(path, "it is a link");
}

// Where the start's sentence on a file goes: one that leaves the file where
// it is and blocks every save is for the start to say with what else keeps
// saves from working; the others are logged here.
void tellOfFile(ConfigFile::LoadResult& result, const std::string& said, bool blocksSaves,
                TarvoLogger::Logger& logger)
{
    if (blocksSaves) {
        result.savesBlocked.push_back(said);
        return;
    }
    logger.log(1, LogLevel::Error, "{}", said);
    result.problems.push_back(said);
}

// A backup beside a file that was read (a save that did not finish left it)
// is kept by the start as the first save would keep it before removing it:
// one that cannot be kept so blocks every save, which the start then says.
void keepBackupBeside(const ParamTree& tree, const std::string& path, ConfigFile::LoadResult& result,
                      TarvoLogger::Logger& logger)
{
    const std::string backup = path + ".bak";
    // One that is not a regular file is left to savingProblems().
    if (!notRegularReason(backup, AtLink::RemovedAsName).empty()) return;
    const OldFileKept kept = keepOldFileAsRead(tree, backup, true, readRegular(backup), PartRead::Unused);
    if (!kept.said.empty()) tellOfFile(result, kept.said, !kept.replaceable, logger);
}

// The rest of a save, once the old files are kept: the new copy written and
// put in the place of the file, which moves to the backup meanwhile.
ConfigFile::SaveResult replaceWithNewCopy(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger,
                                          const std::function<void()>& beforeReplacing)
{
    const std::string fresh = path + ".NEW";
    const std::string backup = path + ".bak";
    const std::string text = withCrLf(tree.serializeSettings());
    // The new copy is always a file made afresh: whatever was left at its
    // name (a copy an interrupted save left, a link) is removed as a name
    // first, and nothing found there is ever opened, so no link is written
    // through.
    if (!removeIfPresent(fresh) || !writeNewFile(fresh, text)) {
        const int error = errno;
        removeIfPresent(fresh);
        return failed(error, "write the new copy", fresh);
    }
    if (beforeReplacing) beforeReplacing();
    ConfigFile::SaveResult replaced = moveOldFileAside(path, backup);
    // Never over anything: whatever took the name since the old file moved is left as it is.
    if (replaced && !SettingsFileIo::renameNoReplace(fresh, path))
        replaced = failed(errno, "put the new copy in place", fresh);
    if (!replaced) {
        // The next save makes its own; the last good copy is the file or its backup.
        removeIfPresent(fresh);
        return replaced;
    }
    syncFolderOf(path);
    // The file is saved; a backup left beside it only stops the next save.
    if (!removeIfPresent(backup))
        logger.log(1, LogLevel::Warning, "Settings saved, but {} cannot be removed: {}", backup,
                   platform::errorText(errno));
    syncFolderOf(path);
    return {};
}

} // namespace

namespace ConfigFile {

std::string fileBehind(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::vector<std::string> savingProblems(ParamTree& tree, const std::string& path)
{
    std::vector<std::string> problems;
    for (const std::string& other : {path + ".NEW", path + ".bak"})
        if (const std::string reason = notRegularReason(other, AtLink::RemovedAsName); !reason.empty())
            problems.push_back(pathLast(notRegularWords(reason), other));
    std::string text;
    {
        SettingsLock lock(tree);
        text = withCrLf(tree.serializeSettings());
    }
    if (const std::string reason = whyFolderRefusesSaves(path, text); !reason.empty())
        problems.push_back(pathLast(
            fmt::format("The settings folder cannot take a save ({}), so changes will not be kept", reason),
            folderOf(path)));
    return problems;
}

LoadResult load(const std::string& path, TarvoLogger::Logger& logger, Reading reading)
{
    LoadResult result;
    if (path.empty()) return result;
    FileRead main = readSettingsFile(path, false, AtLink::Refused);
    const std::string backup = path + ".bak";
    FileRead copy;
    // A backup that is not a regular file is left to savingProblems().
    if (!main.text && notRegularReason(backup, AtLink::RemovedAsName).empty()) {
        copy = readSettingsFile(backup, true, AtLink::RemovedAsName);
        if (copy.text) {
            if (main.failed() && !main.blocksSaves) keepFailedReadAside(path, false, main);
            if (main.problem.empty())
                logger.log(1, LogLevel::Warning,
                           "Settings file {} is missing; reading {}, kept by a save that did not finish", path, backup);
            else
                main.problem += "; the settings are read from its backup";
            result.fromBackup = true;
            main.text = std::move(copy.text);
        }
        main.unreadable = main.unreadable || copy.unreadable;
    }
    result.unreadable = main.unreadable;
    if (!main.problem.empty()) tellOfFile(result, pathLast(main.problem, path), main.blocksSaves, logger);
    if (!copy.problem.empty()) tellOfFile(result, pathLast(copy.problem, backup), copy.blocksSaves, logger);
    if (!main.text && (main.failed() || copy.failed()))
        result.noSettings = noSettingsSentence(path, main, copy, reading);
    if (!main.text) return result;
    result.found = true;
    result.map = parseSettingsText(*main.text);
    result.text = std::move(*main.text);
    return result;
}

LoadResult loadAndApply(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger)
{
    SettingsLock lock(tree);
    tree.loading = true;
    for (int i = 0; i < kBusyWaitSteps && tree.busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LoadResult result = load(path, logger);
    if (result.found) {
        // Reports name the file that holds the lines they count.
        const std::string linesFrom = path + (result.fromBackup ? ".bak" : "");
        const LineNotes notes = checkLines(tree, result.map, result.text, linesFrom);
        for (const std::string& note : notes) logger.log(1, LogLevel::Warning, "{}", note);
        if (!notes.empty() || refusesAnOption(tree, result.map)) {
            bool made = false;
            result.partCopy = keepCopy(linesFrom, result.text, made);
            const int error = errno;
            tellOfFile(result,
                       partReadSentence(linesFrom, result.fromBackup, result.partCopy, error, PartRead::Used),
                       result.partCopy.empty(), logger);
        }
        if (!result.fromBackup) keepBackupBeside(tree, path, result, logger);
        tree.applySettingsMap(result.map);
    } else if (result.unreadable && result.noSettings.empty()) {
        // A file that was there but held no setting starts as one written
        // before the stream version setting: in stream format 1.
        tree.applySettingsMap({});
    }
    tree.loading = false;
    return result;
}

SaveResult save(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger,
                const std::function<void()>& beforeReplacing)
{
    SettingsLock lock(tree);
    const std::string fresh = path + ".NEW";
    const std::string backup = path + ".bak";
    if (const std::string reason = notRegularReason(path, AtLink::Refused); !reason.empty())
        return leftAsItIs(path, reason);
    for (const std::string& each : {fresh, backup})
        if (const std::string reason = notRegularReason(each, AtLink::RemovedAsName); !reason.empty())
            return leftAsItIs(each, reason);
    // The backup is removed by the save, and it may be what the settings were
    // read from (the file was missing): it is guarded as the file is.
    const FileBytes current = readRegular(path);
    std::vector<std::string> keptAside;
    for (const std::string& old : {path, backup}) {
        const bool isBackup = old == backup;
        // The run's settings came from the backup when there was no file.
        const PartRead use = isBackup && current.missing() ? PartRead::Used : PartRead::Unused;
        const OldFileKept kept = keepOldFileAsRead(tree, old, isBackup, isBackup ? readRegular(backup) : current, use);
        if (!kept.replaceable) return {kept.said, keptAside};
        if (kept.said.empty()) continue;
        logger.log(1, LogLevel::Error, "{}", kept.said);
        keptAside.push_back(kept.said);
    }
    SaveResult result = replaceWithNewCopy(tree, path, logger, beforeReplacing);
    result.keptAside = std::move(keptAside);
    return result;
}

} // namespace ConfigFile
