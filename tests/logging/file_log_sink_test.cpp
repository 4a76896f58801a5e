/*
 * Runs a file log sink on a temporary folder with a clock the tests set by hand, then compares
 * file names and contents. The sink asks for the time through a callback that reads the fixture's
 * now, so changing now before a write decides the file name and whether the log rotates at 3 am
 * local time. Opening a file also prunes old logs. Tests that read contents destroy the sink
 * first, which closes its file.
 */
#include "logging/file_log_sink.h"
#include "tests/logging/temp_folder.h"
#include "tests/logging/time_zone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace TarvoLogger;

namespace {

constexpr int64_t kHour = 3600 * kUnitsPerSecond;
constexpr int64_t kDay = 24 * kHour;

class FileLogSinkTest : public ::testing::Test {
protected:
    std::unique_ptr<FileLogSink> makeSink(const std::string& folder)
    {
        return std::make_unique<FileLogSink>(folderLimitMiB, folder, "tarvocom", [this] { return now; });
    }

    void writeLine(const std::string& line) { sink->write(line.data(), line.size()); }

    // A file of the given apparent size, last modified at the given time.
    void makeFile(const std::string& name, off_t size, int64_t modified) const
    {
        const std::string path = folder.path() + "/" + name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size without writing data, so pruning has to go by apparent size.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // Fractions of a second are dropped, so files made within the same second get equal times.
        const timespec times[2] = {{modified / kUnitsPerSecond, 0}, {modified / kUnitsPerSecond, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }

    ScopedTimeZone zone{kCentralEurope};
    TempFolder folder;
    // The pruning tests change this after the sink was built and expect the new value to count, so
    // the sink must read it when it prunes.
    int32_t folderLimitMiB = 4096;
    int64_t now = localMoment(2021, 3, 2, 2, 59, 59);
    std::unique_ptr<FileLogSink> sink = makeSink(folder.path());
};

} // namespace

TEST_F(FileLogSinkTest, FirstLineOpensAFileAndTheFirstLineAfter3amTheNext)
{
    writeLine("first\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"tarvocom_2021-03-02_02-59-59.log"}));

    now += kUnitsPerSecond; // 03:00:00 itself belongs to the old file
    writeLine("second\n");
    now += kUnitsPerSecond / 2;
    writeLine("third\n");
    sink.reset();

    EXPECT_EQ(folder.read("tarvocom_2021-03-02_02-59-59.log"), "first\nsecond\nRotating log...\n");
    EXPECT_EQ(folder.read("tarvocom_2021-03-02_03-00-00.log"), "third\n");
}

TEST_F(FileLogSinkTest, StartAfter3amRotatesAt3amTheNextDay)
{
    now = localMoment(2021, 3, 2, 3, 0, 1);
    writeLine("a\n");
    now = localMoment(2021, 3, 3, 2, 59, 59);
    writeLine("b\n");
    EXPECT_EQ(folder.names().size(), 1u);
    now = localMoment(2021, 3, 3, 3, 0, 1);
    writeLine("c\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"tarvocom_2021-03-02_03-00-01.log",
                                                     "tarvocom_2021-03-03_03-00-01.log"}));
}

TEST_F(FileLogSinkTest, RotationFollowsDaylightSavingChange)
{
    now = localMoment(2021, 3, 27, 12, 0, 0);
    writeLine("a\n");
    // Noon to 3 am is normally 15 hours. Counting those as elapsed time would put the rotation at
    // 02:00 UTC, half an hour after this write.
    now = utcMoment(2021, 3, 28, 1, 30, 0); // 03:30 summer time, only 14.5 hours later
    writeLine("b\n");
    EXPECT_TRUE(folder.names().contains("tarvocom_2021-03-28_03-30-00.log"));
}

TEST_F(FileLogSinkTest, OpeningAnExistingNameAppends)
{
    writeLine("first run\n");
    sink = makeSink(folder.path());
    writeLine("second run\n");
    sink.reset();
    EXPECT_EQ(folder.read("tarvocom_2021-03-02_02-59-59.log"), "first run\nsecond run\n");
}

TEST_F(FileLogSinkTest, PruningDeletesTheOldestOwnLogFilesUntilTheRestFits)
{
    folderLimitMiB = 1;
    constexpr off_t kFile = 400 * 1024;
    makeFile("notes.txt", 4 * kFile, now - 10 * kDay);
    makeFile("tarvocom_2021-02-27_03-00-00.log", kFile, now - 3 * kDay);
    makeFile("tarvocom_2021-02-28_03-00-00.log", kFile, now - 2 * kDay);
    makeFile("tarvocom_2021-03-01_03-00-00.log", kFile, now - kDay);
    makeFile("tarvocom_future.log", kFile, now + kDay);
    ASSERT_EQ(::mkdir((folder.path() + "/tarvocom_folder.log").c_str(), 0700), 0);

    // The four own files take 1600 KiB against a limit of 1024. Deleting the oldest leaves 1200,
    // deleting the next leaves 800, which fits. The text file and the folder are neither counted
    // nor deleted, but the file dated tomorrow counts.
    writeLine("line\n");
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"notes.txt", "tarvocom_2021-03-01_03-00-00.log", "tarvocom_future.log",
                                     "tarvocom_folder.log", "tarvocom_2021-03-02_02-59-59.log"}));
}

TEST_F(FileLogSinkTest, PruningDeletesAtMost100FilesPerRotation)
{
    folderLimitMiB = 1;
    // 200 files of 20 KiB make 4000 KiB. Fitting into 1024 KiB would take 149 deletions, so the
    // cap of 100 stops it first, leaving 1100 to 1199 and the new file.
    for (int i = 0; i < 200; ++i) makeFile("tarvocom_" + std::to_string(1000 + i) + ".log", 20 * 1024, now - kDay + i);
    writeLine("line\n");
    EXPECT_EQ(folder.names().size(), 100u + 1);
    EXPECT_TRUE(folder.names().contains("tarvocom_1100.log"));
    EXPECT_FALSE(folder.names().contains("tarvocom_1099.log"));
}

TEST_F(FileLogSinkTest, MissingParentFolderIsReportedOnStandardError)
{
    const std::string logs = folder.path() + "/missing/logs";
    // Building the sink touches no folder; both errors come from the first write, so capturing can
    // start after this line.
    sink = makeSink(logs);
    ::testing::internal::CaptureStderr();
    writeLine("lost\n");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Failed to create folder for log files: " + logs + "\n" + "Failed to open file " + logs +
                          "/tarvocom_2021-03-02_02-59-59.log: 2 / No such file or directory\n");
    EXPECT_TRUE(folder.names().empty());
}
