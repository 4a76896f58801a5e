#include "logging/file_log_sink.h"

#include "logging/rotation_time.h"
#include "platform/error_text.h"
#include "platform/last_words.h"

#include <fmt/format.h>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TarvoLogger {

namespace {
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int kMaxPrunePasses = 100;
constexpr const char* kLogExtension = ".log";
} // namespace

FileLogSink::FileLogSink(const int32_t& folderLimitMiB, std::string folder, std::string prefix,
                         WallClock clock)
    : folderLimitMiB_(folderLimitMiB),
      clock_(std::move(clock)),
      folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      pathPrefix_(folder_ + "/" + prefix_)
{
}

FileLogSink::~FileLogSink()
{
    if (file_) closeFile();
}

void FileLogSink::write(const char* text, std::size_t length)
{
    if (clock_() > nextRotation_) {
        rotate();
        nextRotation_ = nextRotationAfter(clock_());
    }
    if (file_) std::fwrite(text, 1, length, file_);
}

void FileLogSink::flush()
{
    std::lock_guard lock(fileMutex_);
    if (file_) std::fflush(file_);
}

void FileLogSink::rotate()
{
    if (!createFolder(folder_)) std::fprintf(stderr, "Failed to create folder for log files: %s\n", folder_.c_str());
    pruneOldFiles();
    std::lock_guard lock(fileMutex_);
    if (file_) {
        std::fputs("Rotating log...\n", file_);
        closeFile();
    }
    openNewFile();
}

void FileLogSink::closeFile()
{
    platform::dropLastWordsFile(fileno(file_));
    std::fclose(file_);
    file_ = nullptr;
}

bool FileLogSink::createFolder(const std::string& folder)
{
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void FileLogSink::openNewFile()
{
    const std::tm t = platform::localTime(clock_() / kUnitsPerSecond);
    currentPath_ = fmt::format("{}_{:d}-{:02d}-{:02d}_{:02d}-{:02d}-{:02d}.log", pathPrefix_, t.tm_year + 1900,
                               t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    file_ = std::fopen(currentPath_.c_str(), "abe");
    if (file_) {
        platform::setLastWordsFile(fileno(file_));
    } else {
        const int error = errno;
        std::fprintf(stderr, "Failed to open file %s: %d / %s\n", currentPath_.c_str(), error,
                     platform::errorText(error).c_str());
    }
}

// Deletes one file per pass, the oldest of the program's own log files, until
// the rest fits below the limit. Other files in the folder are never touched,
// and the file still being written is never the one deleted.
void FileLogSink::pruneOldFiles()
{
    const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(folderLimitMiB_)) << 20;
    for (int pass = 0; pass < kMaxPrunePasses; ++pass) {
        FolderScan scan;
        if (!scanOwnFiles(scan)) {
            writeFailure("ERROR: Failed to remove old log files");
            return;
        }
        if (scan.total <= limit || scan.oldestName.empty()) return;
        if (::unlink((folder_ + "/" + scan.oldestName).c_str()) != 0) {
            writeFailure("ERROR: Failed to remove old log file: " + platform::errorText(errno));
            return;
        }
        if (scan.total - scan.oldestSize < limit) return;
    }
}

bool FileLogSink::scanOwnFiles(FolderScan& scan) const
{
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return false;
    // A file dated later than now never counts as the oldest.
    int64_t oldestTime = clock_() / kUnitsPerSecond;
    // Each scan reads a directory stream of its own.
    while (const dirent* entry = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
        const std::string name = entry->d_name;
        if (!isOwnLogFile(name)) continue;
        const std::string path = folder_ + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const auto size = static_cast<uint64_t>(status.st_size);
        scan.total += size;
        if (status.st_mtime < oldestTime && path != currentPath_) {
            oldestTime = status.st_mtime;
            scan.oldestName = name;
            scan.oldestSize = size;
        }
    }
    ::closedir(dir);
    return true;
}

bool FileLogSink::isOwnLogFile(const std::string& name) const
{
    return name.starts_with(prefix_ + "_") && name.ends_with(kLogExtension) &&
           name.size() > prefix_.size() + 1 + std::char_traits<char>::length(kLogExtension);
}

// Pruning failures go into the current file without a line end, as a note in
// front of whatever is written next.
void FileLogSink::writeFailure(const std::string& text)
{
    if (!file_) return;
    std::fputs(text.c_str(), file_);
    std::fflush(file_);
}

} // namespace TarvoLogger
