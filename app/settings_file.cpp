#include "app/settings_file.h"

#include "logging/logger.h"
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
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TarvoLogger::LogLevel;

constexpr auto kSettingsMutexWait = std::chrono::milliseconds(10000);
constexpr int kBusyWaitSteps = 100;
// Room for a report on a limited value: the longest text value (a 1024-character whitelist) and the words around it.
constexpr std::size_t kLimitDescriptionSize = 1200;
// Names tried for a file kept aside within one second.
constexpr int kAsideNames = 9;
// Ignored lines warned one by one; a file full of them is summed up after these.
constexpr int kStrayLinesShown = 10;
// Room in a warning for the text of an ignored line.
constexpr int kStrayLineShownLength = 64;

// The whole file at path when it is a regular file; nothing when it is
// missing, a link (never followed) or anything else (a FIFO is never waited on).
std::optional<std::string> readRegular(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        text.emplace();
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                text.reset();
                break;
            }
            text->append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return text;
}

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

std::string notRegularSentence(const std::string& path, const std::string& reason)
{
    return fmt::format("The settings path {} is not a regular file ({}): it is never moved, and changes will not be "
                       "kept until it is removed",
                       path, reason);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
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
// aside; for a long line, its first piece), or 0.
int lineNumberOf(const std::string& text, const std::string& line)
{
    int found = 0;
    SettingsLines lines(text);
    for (std::string_view current; lines.next(current);)
        if (current == line) found = lines.number();
    return found;
}

// A line the reader ignores is said with its number, so that a line an
// editor broke or a setting typed without its "=" is found; a file full of
// them says how many more there are instead of filling the log.
void reportStrayLines(const std::string& text, const std::string& path, TarvoLogger::Logger& logger)
{
    int stray = 0;
    SettingsLines lines(text);
    for (std::string_view line; lines.next(line);) {
        if (!isStraySettingsLine(line) || ++stray > kStrayLinesShown) continue;
        logger.log(1, LogLevel::Warning,
                   "Settings file {}, line {}: \"{:.{}}\" is neither a section, a setting (key=value) nor a comment; "
                   "it is ignored",
                   path, lines.number(), line, kStrayLineShownLength);
    }
    if (stray > kStrayLinesShown)
        logger.log(1, LogLevel::Warning,
                   "Settings file {}: {} more lines that are neither a section, a setting nor a comment are ignored",
                   path, stray - kStrayLinesShown);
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
                    TarvoLogger::Logger& logger)
{
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const Param& entry = *tree.entry(i);
        if (!entry.isStored() || !isNumericKind(entry.typeCode())) continue;
        const auto section = map.find(entry.sectionName());
        if (section == map.end()) continue;
        const auto value = section->second.find(entry.storageKey(0));
        if (value == section->second.end() || isFiniteNumber(value->second)) continue;
        logger.log(1, LogLevel::Warning, "Settings file {}, line {}: \"{}\" is not a number; {} keeps its value",
                   path, lineNumberOf(text, value->first + "=" + value->second), value->second, value->first);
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
                                       const std::string& path, TarvoLogger::Logger& logger)
{
    for (int32_t row = 0; row < kDestinationRows; ++row) {
        const Param* port = tree.findById(kDestinationPortId + row);
        const Param* enabled = tree.findById(kDestinationEnabledId + row);
        if (!port || !enabled) continue;
        const auto section = map.find(port->sectionName());
        if (section == map.end()) continue;
        const auto value = section->second.find(port->storageKey(0));
        if (value == section->second.end() || isPortNumber(value->second)) continue;
        logger.log(1, LogLevel::Warning,
                   "Settings file {}, line {}: {} \"{}\" is not a port from 1 to 65535; the destination stays off",
                   path, lineNumberOf(text, value->first + "=" + value->second), value->first, value->second);
        section->second.erase(value);
        // assign(count, char): g++ 12 at -O3 reports a string literal's copy
        // here as an overlapping memcpy that cannot happen.
        map[enabled->sectionName()][enabled->storageKey(0)].assign(1, '0');
    }
}

// A value a setting takes only limited or cut (a number outside its limits
// takes the nearest limit, a long text is cut) is reported with the setting,
// the value given and the value used.
void reportLimitedValues(const ParamTree& tree, const IniMap& map, const std::string& text,
                         const std::string& path, TarvoLogger::Logger& logger)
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
        logger.log(1, LogLevel::Warning, "Settings file {}, line {}: {} {}", path,
                   lineNumberOf(text, value->first + "=" + value->second), value->first, description);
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

// Removes path when it is there (a link as a name, never what it leads to);
// false (errno says why) when it stays.
bool removeIfPresent(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// The new copy is always a file made afresh: whatever was left at path (a
// copy an interrupted save left, a link) is removed as a name first, and
// nothing found there is ever opened, so no link is written through.
bool writeSynced(const std::string& path, const std::string& text)
{
    if (!removeIfPresent(path)) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    return (close(fd) == 0) && ok;
}

void syncFolderOf(const std::string& path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves the file at path to "<path>.unreadable-<local time>" (or that name
// with "-2" up to "-9" when it is taken), never over another file. The name
// it has now, or empty when it could not be moved (errno says why).
std::string keepAside(const std::string& path)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".unreadable-" + stamp;
    for (int n = 1; n <= kAsideNames; ++n) {
        std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolderOf(path);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// A file at path that cannot be settings is never read as settings nor saved
// over: it is kept aside. The sentence that says so and where, not yet
// logged; empty when the file can be read. keptAside says whether it moved.
std::string keepAsideWhenUnreadable(const std::string& path, const std::string& text, bool& keptAside)
{
    keptAside = false;
    const char* reason = unreadableReason(text);
    if (!reason) return {};
    const std::string aside = keepAside(path);
    const int error = errno;
    keptAside = !aside.empty();
    return keptAside ? fmt::format("Settings file {} cannot be read: {}. It is kept as {}", path, reason, aside)
                     : fmt::format("Settings file {} cannot be read: {}. It cannot be kept aside ({}), so it is never "
                                   "saved over",
                                   path, reason, platform::errorText(error));
}

// Why the folder of path cannot make the files of a save, or empty. The
// probe is an unnamed file, gone when it is closed: nothing is left behind,
// whatever happens. File systems without unnamed files are asked for the
// permission instead.
std::string whyFolderRefusesSaves(const std::string& path)
{
    const std::string folder = folderOf(path);
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return platform::errorText(errno);
    return access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : platform::errorText(errno);
}

// The reading of the file at path: its text, or nothing with the problem
// that kept it from being read (empty when it is missing).
struct FileRead {
    std::optional<std::string> text;
    std::string problem;
};

FileRead readSettingsFile(const std::string& path, AtLink atLink)
{
    FileRead read;
    if (const std::string reason = notRegularReason(path, atLink); !reason.empty()) {
        read.problem = notRegularSentence(path, reason);
        return read;
    }
    read.text = readRegular(path);
    bool keptAside = false;
    if (read.text) read.problem = keepAsideWhenUnreadable(path, *read.text, keptAside);
    if (!read.problem.empty()) read.text.reset();
    return read;
}

// Logs that a save failed at step (on path, or moving path to target) and why.
bool failed(TarvoLogger::Logger& logger, int error, const char* step, const std::string& path,
            const std::string& target = {})
{
    logger.log(1, LogLevel::Error, "Failed to save settings: cannot {} {}{}{}: {}", step, path,
               target.empty() ? "" : " to ", target, platform::errorText(error));
    return false;
}

bool leftAsItIs(TarvoLogger::Logger& logger, const std::string& path, const std::string& reason)
{
    logger.log(1, LogLevel::Error, "Failed to save settings: {} is not a regular file ({}); it is left as it is", path,
               reason);
    return false;
}

// Moves the old file at path, when there is one, to backup. A link that took
// its name since the checks is put back and left as it is: the new copy
// renamed over that name would turn the link into a file.
bool moveOldFileAside(TarvoLogger::Logger& logger, const std::string& path, const std::string& backup)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return true;
    if (!removeIfPresent(backup)) return failed(logger, errno, "remove", backup);
    if (rename(path.c_str(), backup.c_str()) != 0) return failed(logger, errno, "rename", path, backup);
    if (!isLink(backup)) return true;
    renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return leftAsItIs(logger, path, "it is a link");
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

std::vector<std::string> savingProblems(const std::string& path)
{
    std::vector<std::string> problems;
    for (const std::string& other : {path + ".NEW", path + ".bak"})
        if (const std::string reason = notRegularReason(other, AtLink::RemovedAsName); !reason.empty())
            problems.push_back(notRegularSentence(other, reason));
    if (const std::string reason = whyFolderRefusesSaves(path); !reason.empty())
        problems.push_back(fmt::format("The settings folder {} cannot take a save ({}): changes will not be kept",
                                       folderOf(path), reason));
    return problems;
}

LoadResult load(const std::string& path, TarvoLogger::Logger& logger)
{
    LoadResult result;
    if (path.empty()) return result;
    FileRead main = readSettingsFile(path, AtLink::Refused);
    const std::string backup = path + ".bak";
    // A backup that is not a regular file is left to savingProblems().
    if (!main.text && notRegularReason(backup, AtLink::RemovedAsName).empty()) {
        FileRead copy = readSettingsFile(backup, AtLink::RemovedAsName);
        if (copy.text) {
            if (main.problem.empty())
                logger.log(1, LogLevel::Warning,
                           "Settings file {} is missing; reading {}, kept by a save that did not finish", path, backup);
            else
                main.problem += "; the settings are read from " + backup;
            result.fromBackup = true;
            main.text = std::move(copy.text);
        }
        if (!copy.problem.empty()) result.problems.push_back(copy.problem);
    }
    if (!main.problem.empty()) result.problems.insert(result.problems.begin(), main.problem);
    for (const std::string& problem : result.problems) logger.log(1, LogLevel::Error, "{}", problem);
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
        reportStrayLines(result.text, linesFrom, logger);
        switchOffDestinationsWithBadPorts(tree, result.map, result.text, linesFrom, logger);
        dropBadNumbers(tree, result.map, result.text, linesFrom, logger);
        reportLimitedValues(tree, result.map, result.text, linesFrom, logger);
        tree.applySettingsMap(result.map);
    }
    tree.loading = false;
    return result;
}

bool save(ParamTree& tree, const std::string& path, TarvoLogger::Logger& logger,
          const std::function<void()>& beforeReplacing)
{
    SettingsLock lock(tree);
    const std::string fresh = path + ".NEW";
    const std::string backup = path + ".bak";
    if (const std::string reason = notRegularReason(path, AtLink::Refused); !reason.empty())
        return leftAsItIs(logger, path, reason);
    for (const std::string& each : {fresh, backup})
        if (const std::string reason = notRegularReason(each, AtLink::RemovedAsName); !reason.empty())
            return leftAsItIs(logger, each, reason);
    if (const std::optional<std::string> old = readRegular(path)) {
        bool keptAside = false;
        if (const std::string note = keepAsideWhenUnreadable(path, *old, keptAside); !note.empty()) {
            logger.log(1, LogLevel::Error, "{}", note);
            if (!keptAside) {
                logger.log(1, LogLevel::Error, "Failed to save settings: {} is kept as it is", path);
                return false;
            }
        }
    }
    const std::string text = withCrLf(tree.serializeSettings());
    if (!writeSynced(fresh, text)) {
        const int error = errno;
        unlink(fresh.c_str());
        return failed(logger, error, "write", fresh);
    }
    if (beforeReplacing) beforeReplacing();
    if (!moveOldFileAside(logger, path, backup)) return false;
    // Never over anything: whatever took the name since the old file moved is left as it is.
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return failed(logger, errno, "rename", fresh, path);
    syncFolderOf(path);
    // The file is saved; a backup left beside it only stops the next save.
    if (!removeIfPresent(backup))
        logger.log(1, LogLevel::Warning, "Settings saved, but {} cannot be removed: {}", backup,
                   platform::errorText(errno));
    syncFolderOf(path);
    return true;
}

} // namespace ConfigFile
