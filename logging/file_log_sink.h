#pragma once

#include "logging/log_sink.h"
#include "platform/clock.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace TarvoLogger {

// The current time in the units of a record's time (100 ns since 1970 UTC).
using WallClock = std::function<int64_t()>;

// Writes the lines into daily files "<prefix>_Y-MM-DD_hh-mm-ss.log" in the log
// folder: a new file on the first line and on the first line after each
// 03:00:00 local time. At each rotation the program's own log files are pruned,
// oldest first, while together they exceed the folder limit. The caller owns
// the limit (MiB) and may change it; it is read at every rotation. Only the
// logger's writer thread writes to it.
class FileLogSink : public LogSink {
public:
    FileLogSink(const int32_t& folderLimitMiB, std::string folder, std::string prefix,
                WallClock clock = platform::wallClock100ns);
    ~FileLogSink() override;

    void write(const char* text, std::size_t length) override;
    bool wantsText() const override { return true; }
    void flush() override;

private:
    struct FolderScan {
        uint64_t total = 0;
        std::string oldestName;
        uint64_t oldestSize = 0;
    };

    void rotate();
    static bool createFolder(const std::string& folder);
    void pruneOldFiles();
    bool scanOwnFiles(FolderScan& scan) const;
    bool isOwnLogFile(const std::string& name) const;
    // The file is also where the process's last words go while it is open.
    void openNewFile();
    void closeFile();
    void writeFailure(const std::string& text);

    const int32_t& folderLimitMiB_;
    WallClock clock_;
    int64_t nextRotation_ = 0; // 0: the first line opens the first file
    std::string folder_;
    std::string prefix_;
    std::string pathPrefix_;
    std::string currentPath_;
    std::mutex fileMutex_;     // held while the file is closed and reopened
    std::FILE* file_ = nullptr;
};

} // namespace TarvoLogger
