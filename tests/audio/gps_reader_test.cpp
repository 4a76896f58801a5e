#include "audio/gps/gps_nmea_time_reader.h"
#include "log_capture.h"
#include "nmea_test_sentences.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string rmc(const char* time) { return nmea(std::string("GPRMC,") + time + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,,"); }
std::string gga(const char* time) { return nmea(std::string("GNGGA,") + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,,M,,"); }
const std::string kGsv = nmea("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");

// Sends bytes as a serial line at the given rate would deliver them, from
// the time given: in small pieces, each when its last byte would have
// arrived. Returns how late the latest piece went out: a sender the machine
// held up for longer than the reader's gap between bursts split a burst, or
// joined two, as a line never does.
std::chrono::steady_clock::duration sendAtBaud(int master, const std::string& bytes, int baud,
                                               std::chrono::steady_clock::time_point from)
{
    constexpr std::size_t kPiece = 8;
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud); // 10 bits per byte on the line
    std::chrono::steady_clock::duration late{};
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        const auto due = from + byteTime * static_cast<int64_t>(at + n);
        std::this_thread::sleep_until(due);
        EXPECT_EQ(write(master, bytes.data() + at, n), static_cast<ssize_t>(n));
        late = std::max(late, std::chrono::steady_clock::now() - due);
    }
    return late;
}

// One second of two kinds of receiver, with the second's time in every
// sentence that carries one. The first sends GGA, GSA, GSV and RMC (the order
// of SiRF and MediaTek chips); its 80-byte GGA alone takes 167 ms at 4800
// baud. The second receiver's GGA arrives corrupted on the line (its checksum
// is wrong), so only its RMC can give the second.
std::string ggaFirstSecond(const std::string& time)
{
    return nmea("GPGGA," + time + ",5230.9122,N,01322.5570,E,1,10,0.86,43.5,M,44.8,M,0.0,0000") +
           nmea("GPGSA,A,3,10,23,32,24,12,25,15,28,,,,,1.10,0.62,0.91") +
           nmea("GPGSV,3,1,11,10,45,296,38,12,30,222,33,15,11,182,26,18,03,018,21") +
           nmea("GPRMC," + time + ",A,5230.9122,N,01322.5570,E,0.02,84.40,120324,,,A");
}

std::string corruptedGgaSecond(const std::string& time)
{
    std::string gga = nmea("GPGGA," + time + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
    gga[gga.size() - 3] = gga[gga.size() - 3] == '0' ? '1' : '0';
    return gga + nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
           nmea("GPRMC," + time + ",A,4807.0380,N,01131.0000,E,022.4,084.4,120324,003.1,W");
}

struct ReceiverCase {
    const char* what;
    int baud;
    std::string (*second)(const std::string&);
};

// A receiver on the master side of a pseudo-terminal; the reader opens the
// slave by its name.
class GpsReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        captured.config.stream.gpsPort = -1;
        captured.config.stream.gpsDeviceName.set(slaveName);
    }
    void TearDown() override
    {
        reader.reset();
        closeMaster();
        if (slave >= 0) close(slave);
    }

    void startReader()
    {
        reader = std::make_unique<GpsNmeaTimeReader>(&captured.config);
        reader->start();
        ASSERT_TRUE(captured.capture->waitFor("Successfully opened NMEA device " + slaveName));
    }
    void send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void closeMaster()
    {
        if (master >= 0) close(master);
        master = -1;
    }
    // Waits until the second has been stamped; takes it out of the ring.
    bool stamped(int32_t code, NmeaStamp& stamp)
    {
        for (int i = 0; i < 200; ++i) {
            if (reader->takeStamp(code, stamp)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    CapturedConfig captured;
    int master = -1;
    int slave = -1;
    std::string slaveName;
    std::unique_ptr<GpsNmeaTimeReader> reader;
};

TEST_F(GpsReaderTest, StampsEachBurstWithItsOwnArrival)
{
    startReader();
    NmeaStamp stamp;
    // One sentence per burst; several sentences, of which the first counts;
    // a sentence split over two writes; a bad checksum; a receiver without a
    // time yet; midnight.
    const std::string bursts[] = {
        rmc("235957.00"),
        gga("235958.00") + rmc("235958.00") + kGsv,
        rmc("235959.00").substr(0, 20),
    };
    send(bursts[0]);
    ASSERT_TRUE(stamped(86397, stamp));
    EXPECT_EQ(reader->latestCode(), 86397);
    std::this_thread::sleep_for(300ms);
    send(bursts[1]);
    ASSERT_TRUE(stamped(86398, stamp));
    std::this_thread::sleep_for(300ms);
    send(bursts[2]);
    std::this_thread::sleep_for(50ms);
    send(rmc("235959.00").substr(20));
    ASSERT_TRUE(stamped(86399, stamp));
    std::this_thread::sleep_for(300ms);
    send("$GPRMC,000000.00,A,4807.038,N*00\r\n");
    std::this_thread::sleep_for(300ms);
    send(nmea("GPGGA,,,,,,0,00,99.99,,,,,,"));
    std::this_thread::sleep_for(300ms);
    send(rmc("000000.00"));
    ASSERT_TRUE(stamped(0, stamp));
    captured.flushLog();
    EXPECT_EQ(captured.capture->count("NMEA sentence with a wrong checksum ignored"), 1);
    EXPECT_EQ(captured.capture->count("Unexpected GPS timestamp received"), 0); // 86399 is followed by 0
    EXPECT_FALSE(reader->takeTimestampJump());
    EXPECT_FALSE(reader->takeStamp(0, stamp)); // a stamp is taken once

    send(rmc("000005.00"));
    ASSERT_TRUE(captured.capture->waitFor("Unexpected GPS timestamp received, previous 0, new 5"));
    EXPECT_TRUE(reader->takeTimestampJump());
}

// Real receivers replayed at their line rate, one burst per second: at 4800
// baud a burst lasts most of the second and one sentence longer than the
// 0.15 s gap, yet each second is one burst with one code, in order; a
// corrupted first sentence does not cost the second behind it. The replay
// and the reader (its thread inherits this one's niceness) go ahead of a
// loaded machine's other work where the test may raise its priority; a
// machine that never let a replay keep the line's pace leaves nothing to
// judge, and the test says so as a skip.
TEST_F(GpsReaderTest, ReceiversAtTheirLineRateGiveOneCodePerSecond)
{
    setpriority(PRIO_PROCESS, 0, -10); // this thread only; refused without the right, which only costs fair replays
    std::string neverPaced;
    const ReceiverCase cases[] = {{"GGA first at 4800 baud", 4800, ggaFirstSecond},
                                  {"corrupted GGA first at 9600 baud", 9600, corruptedGgaSecond}};
    constexpr int kSeconds = 4;
    // A replay held up for a third of the gap between bursts proves nothing
    // of the reader: it is played again.
    constexpr auto kFairLateness = 50ms;
    constexpr int kTries = 10;
    for (const ReceiverCase& c : cases) {
        bool fair = false;
        for (int attempt = 0; attempt < kTries && !fair; ++attempt) {
            startReader();
            const auto start = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration late{};
            for (int second = 0; second < kSeconds; ++second)
                late = std::max(late, sendAtBaud(master, c.second("10200" + std::to_string(second) + ".000"), c.baud,
                                                 start + std::chrono::seconds(second)));
            fair = late < kFairLateness;
            NmeaStamp stamp;
            // The last second ends when the next "$" or its own line end arrives.
            for (int second = 0; fair && second < kSeconds; ++second)
                EXPECT_TRUE(stamped(37200 + second, stamp)) << c.what << ", second " << second;
            captured.flushLog();
            if (fair) {
                EXPECT_EQ(captured.capture->count("Unexpected GPS timestamp received"), 0) << c.what;
                EXPECT_FALSE(reader->takeTimestampJump()) << c.what;
            }
            reader.reset();
            tcflush(slave, TCIFLUSH);
            captured.flushLog();
            captured.capture->clear();
        }
        if (!fair) neverPaced += std::string(neverPaced.empty() ? "" : ", ") + c.what;
    }
    if (!neverPaced.empty())
        GTEST_SKIP() << "no replay of " << kTries << " kept the line's pace on this machine: " << neverPaced;
}

TEST_F(GpsReaderTest, MeasuresTheBurstPeriod)
{
    startReader();
    EXPECT_EQ(reader->period(), 0.0);
    // The period is known from the sixth interval in range (0.5 s to 1.5 s) on.
    for (int second = 0; second < 9; ++second) {
        send(rmc(("12000" + std::to_string(second) + ".00").c_str()));
        std::this_thread::sleep_for(800ms);
    }
    EXPECT_GT(reader->period(), 0.6);
    EXPECT_LT(reader->period(), 1.1);
    EXPECT_GT(reader->latestBurstNs(), 0);
    NmeaStamp stamp;
    ASSERT_TRUE(reader->takeStamp(43208, stamp));
    EXPECT_GT(stamp.time, 0.0);
}

TEST_F(GpsReaderTest, ReportsAnEndOfFileAndStopsPromptly)
{
    startReader();
    closeMaster();
    close(slave);
    slave = -1;
    ASSERT_TRUE(captured.capture->waitFor("Unexpected EOF for NMEA device " + slaveName));
    const auto start = std::chrono::steady_clock::now();
    reader->stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s) << "the stop must end the retry wait; the bound catches a hang, not slowness";
    reader->stop(); // a second stop does nothing
    EXPECT_FALSE(reader->running());
}

TEST_F(GpsReaderTest, StopsAtOnceWhenTheReceiverIsSilent)
{
    startReader();
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    reader->stop();
    // The stop interrupts the wait for data (well under a millisecond when
    // idle, one read time-out at most). How fast is not for a test to bound on
    // a loaded machine: the bound catches a stop that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Only a terminal can carry a receiver's sentences: a file or a device that
// pours out bytes without end is refused with the reason, and the reader
// follows the setting to the terminal.
TEST_F(GpsReaderTest, RefusesADeviceThatIsNotATerminalAndFollowsTheSetting)
{
    const std::string file = scratchPath("not-a-device");
    std::ofstream(file).put('\n');
    for (const std::string& path : {file, std::string("/dev/zero"), std::string("/dev/urandom")}) {
        SCOPED_TRACE(path);
        captured.config.stream.gpsDeviceName.set(path);
        reader = std::make_unique<GpsNmeaTimeReader>(&captured.config);
        reader->start();
        ASSERT_TRUE(captured.capture->waitFor("Failed to open NMEA device " + path + ": error #" +
                                              std::to_string(ENOTTY) + " (not a terminal"));
        captured.config.stream.gpsDeviceName.set(slaveName);
        ASSERT_TRUE(captured.capture->waitFor("Successfully opened NMEA device " + slaveName));
        EXPECT_EQ(captured.capture->count("Failed to open NMEA device"), 1); // reported once per opening
        reader.reset();
        captured.flushLog();
        captured.capture->clear();
    }
    std::remove(file.c_str());
}

// Waits until the file has been opened times times; false after the guard.
bool waitForOpens(int watch, int times)
{
    for (int opened = 0; opened < times;) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10'000) != 1) return false;
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return true;
}

// While the device cannot be opened, each name the setting gives in turn is
// reported once, however many retries it fails.
TEST_F(GpsReaderTest, EachDeviceNameThatFailsIsReportedOnce)
{
    const std::string file = scratchPath("not-a-device");
    const std::string missing = scratchPath("no-such-device");
    std::ofstream(file).put('\n');
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    captured.config.stream.gpsDeviceName.set(file);
    reader = std::make_unique<GpsNmeaTimeReader>(&captured.config);
    reader->start();
    EXPECT_TRUE(waitForOpens(watch, 3)) << "three tries of the same name";
    for (const std::string& path : {missing, std::string("/dev/zero")}) {
        captured.config.stream.gpsDeviceName.set(path);
        ASSERT_TRUE(captured.capture->waitFor("Failed to open NMEA device " + path + ":")) << path;
    }
    captured.config.stream.gpsDeviceName.set(slaveName);
    ASSERT_TRUE(captured.capture->waitFor("Successfully opened NMEA device " + slaveName));
    captured.flushLog();
    for (const std::string& path : {file, missing, std::string("/dev/zero")})
        EXPECT_EQ(captured.capture->count("Failed to open NMEA device " + path + ":"), 1) << path;
    reader.reset();
    close(watch);
    std::remove(file.c_str());
}

// A source whose seconds jump with every sentence is reported as the checksum
// warning is: a few lines, then one a second.
TEST_F(GpsReaderTest, JumpingTimestampsAreReportedAtALimitedRate)
{
    startReader();
    constexpr int kSentences = 40; // one write the pseudo-terminal takes whole
    std::string bytes;
    for (int i = 0; i < kSentences; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "10%02d%02d.00", (i * 2) / 60, (i * 2) % 60);
        bytes += rmc(time);
    }
    const auto start = std::chrono::steady_clock::now();
    send(bytes);
    NmeaStamp stamp;
    ASSERT_TRUE(stamped(36000 + 2 * (kSentences - 1), stamp));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    captured.flushLog();
    const int reported = captured.capture->count("Unexpected GPS timestamp received");
    EXPECT_GE(reported, 1);
    // Five at once, then one for each second that passed while they came in.
    EXPECT_LE(reported, 5 + static_cast<int>(seconds.count()) + 1);
}

} // namespace
