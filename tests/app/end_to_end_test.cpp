#include "encoder_web_client.h"
#include "preloading_launcher.h"
#include "temp_folder.h"
#include "tools/virtual_soundcard/virtual_soundcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kCardDevice = "composite_player (JACK Audio Connection Kit)";
// The receivers listen this long from the first datagram, which they wait
// for at most kFirstWithinSeconds, a guard against an encoder that never
// sends: under a sanitizer on a loaded machine the encoder's start alone has
// taken 40 s.
constexpr int kListenSeconds = 10;
constexpr int kFirstWithinSeconds = 240;
constexpr double kBlockRate = 192000.0 / 2040.0; // 94.1 packets a second
constexpr double kCodingRate = 38400.0;
constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 2500.0;

// jackServer: the JACK server the program's PortAudio connects to; empty: as inherited.
pid_t start(const std::vector<std::string>& arguments, const std::string& output, const std::string& configHome,
            const std::string& jackServer = "")
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!configHome.empty()) setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        setenv("TARVOCOM_ANY_FREE_WEB_PORT", "1", 1); // the encoder's web server on a port the system picks
        if (!jackServer.empty()) setenv("JACK_DEFAULT_SERVER", jackServer.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        freopen(output.c_str(), "w", stdout);
        freopen((output + ".err").c_str(), "w", stderr);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Sends SIGTERM and waits; the exit status and how long the stop took.
std::pair<int, Clock::duration> terminate(pid_t pid)
{
    const auto stopAt = Clock::now();
    kill(pid, SIGTERM);
    const int status = waitFor(pid);
    return {status, Clock::now() - stopAt};
}

// Whether a process ended with exit code 0; if not, how it ended and what it
// wrote to its error output (a sanitizer's report, the sound libraries' lines).
::testing::AssertionResult endedWithZero(int status, const std::string& errorOutput)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (WIFSIGNALED(status)) failure << "ended by signal " << WTERMSIG(status);
    else failure << "ended with exit code " << WEXITSTATUS(status);
    return failure << "; its error output:\n" << errorOutput;
}

// The decoder's raw output: left, right and quadrature doubles per sample.
std::vector<double> channelOf(const std::string& raw, int channel)
{
    std::vector<double> samples(raw.size() / (3 * sizeof(double)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], raw.data() + (3 * i + channel) * sizeof(double), sizeof(double));
    return samples;
}

// The signal-to-noise ratio of a tone: the least-squares sine at the known
// frequency against everything else (noise, distortion, crosstalk), over the
// samples from one second after the first decoded one to the last decoded one.
double toneSnrDb(const std::vector<double>& x, double hz)
{
    std::size_t first = 0;
    while (first < x.size() && x[first] == 0.0) ++first;
    std::size_t last = x.size();
    while (last > first && x[last - 1] == 0.0) --last;
    first += static_cast<std::size_t>(kCodingRate);
    if (last <= first + static_cast<std::size_t>(kCodingRate)) return -1000.0;
    const double n = static_cast<double>(last - first);
    double c = 0.0, s = 0.0, mean = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kCodingRate;
        c += x[i] * std::cos(phase);
        s += x[i] * std::sin(phase);
        mean += x[i];
    }
    c *= 2.0 / n;
    s *= 2.0 / n;
    mean /= n;
    double residual = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kCodingRate;
        const double e = x[i] - mean - c * std::cos(phase) - s * std::sin(phase);
        residual += e * e;
    }
    return 10.0 * std::log10((c * c + s * s) / 2.0 / (residual / n));
}

std::string settingsText(const std::string& device, int receiverPort, int decoderPort)
{
    std::string text = "[Input sound card]\r\n";
    if (!device.empty()) text += "Device ID=" + device + "\r\n";
    return text + "[Orvane Tarvocom Encoder]\r\n"
                  "Orvane Tarvocom  version=4\r\n"
                  "Password protect stream=1\r\n"
                  "Stream hash key=" + std::string(kKey) + "\r\n"
                  "Number of active outputs=2\r\n"
                  "Orvane Tarvocom Enabled 0=1\r\n"
                  "Orvane Tarvocom IP 0=127.0.0.1\r\n"
                  "Orvane Tarvocom Port 0=" + std::to_string(receiverPort) + "\r\n"
                  "Orvane Tarvocom Enabled 1=1\r\n"
                  "Orvane Tarvocom IP 1=127.0.0.1\r\n"
                  "Orvane Tarvocom Port 1=" + std::to_string(decoderPort) + "\r\n";
}

// The web side of the running encoder: a session's widget script, one update
// request and one change through the JSON channel (the web port's setting,
// which takes effect only at the next start, so the run is undisturbed).
void exerciseWebInterface(int webPort, int newWebPort)
{
    const std::string script = waitForObjectsJs(webPort);
    const std::string session = sessionOf(script);
    ASSERT_FALSE(session.empty()) << script;
    EXPECT_NE(script.find("WIDGETTYPE.WAVE"), std::string::npos);

    const std::string update = httpGet(webPort, "/update" + session + "/");
    EXPECT_EQ(update.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n", 0), 0u) << update;

    const std::string change = changeWebPortSetting(webPort, session, newWebPort);
    EXPECT_NE(change.find("\"value\": \"" + std::to_string(newWebPort) + "\""), std::string::npos) << change;
}

TEST(EndToEnd, ToneCompositeFromTheVirtualCardIsDecodedFromProtectedPacketsAtTheBlockRate)
{
    TempFolder home;
    // Only stored: the encoder listens on it at its next start.
    const int newWebPort = 8081;
    const std::string composite = home.file("tones.wav");
    ASSERT_EQ(run(std::string(COMPOSITE_GENERATOR_PATH) + " --out " + composite + " --seconds 4 --left " +
                  std::to_string(kLeftHz) + ":0.5 --right " + std::to_string(kRightHz) + ":0.4 >/dev/null; echo $?"),
              "0\n");
    // The receivers listen on ports the system picks, which the encoder's
    // settings then name.
    const std::string seconds = std::to_string(kListenSeconds);
    const std::string firstWithin = std::to_string(kFirstWithinSeconds);
    const pid_t receiver = start({TEST_RECEIVER_PATH, "0", "--key", kKey, "--seconds", seconds, "--first-within",
                                  firstWithin},
                                 home.file("receiver.txt"), "");
    const pid_t decoder = start({TEST_DECODER_PATH, "--port", "0", "--key", kKey, "--seconds", seconds,
                                 "--first-within", firstWithin, "--raw", home.file("decoded.raw"), "--report",
                                 home.file("blocks.txt")},
                                home.file("decoder.txt"), "");
    const int receiverPort = waitForPort(home.file("receiver.txt.err"), "listening on port ");
    const int decoderPort = waitForPort(home.file("decoder.txt.err"), "listening on port ");
    ASSERT_NE(receiverPort, 0) << TempFolder::read(home.file("receiver.txt.err"));
    ASSERT_NE(decoderPort, 0) << TempFolder::read(home.file("decoder.txt.err"));
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, settingsText(kCardDevice, receiverPort, decoderPort));
    const pid_t card = start({VIRTUAL_SOUNDCARD_PATH, "--composite", composite, "--", TARVOCOM_PATH},
                             home.file("encoder.txt"), home.path());
    const int webPort = waitForPort(home.file("encoder.txt"), "the web interface is at http://127.0.0.1:");
    EXPECT_NE(webPort, 0) << TempFolder::read(home.file("encoder.txt")); // the stop below still ends the card

    exerciseWebInterface(webPort, newWebPort);
    EXPECT_EQ(waitFor(receiver), 0);
    EXPECT_EQ(waitFor(decoder), 0);
    const auto [status, took] = terminate(card);
    EXPECT_TRUE(endedWithZero(status, TempFolder::read(home.file("encoder.txt.err"))));
    // The stop ends: only a guard against a hang. The card's end comes on top
    // of the encoder's (jackd's, the leak check under a sanitizer), which has
    // taken 16 s on a loaded machine.
    EXPECT_LT(took, 120s);

    const std::string received = TempFolder::read(home.file("receiver.txt"));
    const std::string log = TempFolder::read(home.file("encoder.txt"));
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(received, summary, std::regex(R"(datagrams=(\d+) rejected=(\d+) data=(\d+))")))
        << received << log;
    const int data = std::stoi(summary[3]);
    EXPECT_EQ(std::stoi(summary[2]), 0);
    // The stream goes on for the listening time and no block is missing or
    // repeated: the decoder finds every block's sample counter where the one
    // before it ended. The count allows for an encoder catching up after a
    // stall of the machine, which sends its backlog faster than the block
    // rate; twice the rate would be every block sent twice.
    EXPECT_GT(data, kBlockRate * kListenSeconds / 2);
    EXPECT_LT(data, 2 * kBlockRate * kListenSeconds);
    const std::string blocks = TempFolder::read(home.file("blocks.txt"));
    EXPECT_NE(blocks.find(" lost_samples=0\n"), std::string::npos) << blocks.substr(blocks.rfind("datagrams="));
    EXPECT_EQ(received.find("unrecoverable"), std::string::npos);
    EXPECT_EQ(received.find("inconsistent"), std::string::npos);
    EXPECT_NE(received.find("k=64 m=4"), std::string::npos);
    EXPECT_NE(log.find("Tarvocom stopping."), std::string::npos);
    EXPECT_EQ(log.find(kKey), std::string::npos); // the key never reaches the log

    const std::string raw = TempFolder::read(home.file("decoded.raw"));
    const double leftSnr = toneSnrDb(channelOf(raw, 0), kLeftHz);
    const double rightSnr = toneSnrDb(channelOf(raw, 1), kRightHz);
    // A silent stream (the tones lost on the way in) shows here: the log
    // says which device the encoder opened and what it met.
    EXPECT_GT(leftSnr, 30.0) << log;
    EXPECT_GT(rightSnr, 30.0);

    const std::string saved = TempFolder::read(settings);
    EXPECT_NE(saved.find("Port=" + std::to_string(newWebPort) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("Device ID=") + kCardDevice), std::string::npos);
    std::printf("%s", received.substr(received.rfind("datagrams=")).c_str());
    std::printf("decoded tones: left %.1f dB, right %.1f dB SNR\n", leftSnr, rightSnr);
}

// A start without a chosen sound card opens the default input device and
// keeps it in the settings file: the first start, which makes the file, and
// a start on a file that holds the placeholder of an empty device list
// (older saves wrote it), which names no card.
TEST(EndToEnd, AStartWithoutAChosenCardKeepsTheDefaultDevice)
{
    for (const char* file : {"", "[Input sound card]\r\nDevice ID=No sound cards found\r\nGain=2\r\n"}) {
        SCOPED_TRACE(*file ? "a file holding the placeholder" : "no file");
        TempFolder home;
        const std::string settings = home.file("tarvocom/tarvocom.ini");
        if (*file) {
            ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
            TempFolder::write(settings, file);
        }
        const pid_t card = start({VIRTUAL_SOUNDCARD_PATH, "--", TARVOCOM_PATH}, home.file("encoder.txt"), home.path());
        // The stop comes once the start has saved the card: a stop before the
        // settings were read saves nothing. Under a sanitizer on a loaded
        // machine the start has taken over 30 s; the bound only guards
        // against a start that never gets there.
        const auto named = [&] { return TempFolder::read(settings).find("(JACK Audio Connection Kit)") != std::string::npos; };
        const auto giveUpAt = Clock::now() + std::chrono::seconds(kFirstWithinSeconds);
        while (!named() && Clock::now() < giveUpAt) std::this_thread::sleep_for(250ms);
        const bool saved = named();
        const auto [status, took] = terminate(card);
        ASSERT_TRUE(saved) << TempFolder::read(home.file("encoder.txt"));
        EXPECT_TRUE(endedWithZero(status, TempFolder::read(home.file("encoder.txt.err"))));
        const std::string text = TempFolder::read(settings);
        std::smatch device;
        ASSERT_TRUE(std::regex_search(text, device, std::regex(R"(Device ID=([^\r\n]+))"))) << text;
        EXPECT_NE(device[1].str().find("(JACK Audio Connection Kit)"), std::string::npos) << device[1];
        EXPECT_EQ(text.find("No sound cards found"), std::string::npos) << text;
        EXPECT_EQ(TempFolder::read(home.file("encoder.txt")).find("Cannot retrieve default soundcard"), std::string::npos);
    }
}


// The encoder as a service manager runs it: started again when it ends with
// the exit code that asks for a restart (Restart=on-failure), its output
// appended to one file.
class SupervisedEncoder {
public:
    static constexpr int kRestartExit = 75;

    // launcher: a command that runs the program, given as its last argument.
    SupervisedEncoder(const TempFolder& home, std::string server, std::vector<std::string> launcher = {})
        : home_(home), server_(std::move(server)), launcher_(std::move(launcher))
    {
        launch();
    }
    ~SupervisedEncoder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitFor(pid_);
        }
    }

    // Restarts an encoder that asked for it; false when it ended otherwise.
    bool keepRunning()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return pid_ > 0;
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != kRestartExit) {
            failure_ = std::string(endedWithZero(status, errors()).message());
            return false;
        }
        ++restarts_;
        launch();
        return true;
    }
    // SIGTERM; the wait status.
    int terminate()
    {
        const int status = ::terminate(pid_).first;
        pid_ = -1;
        return status;
    }
    std::string log() const
    {
        std::string text;
        for (int run = 0; run <= restarts_; ++run) text += TempFolder::read(output(run));
        return text;
    }
    // What the runs wrote to their error output (the sound libraries' own
    // lines, an abort's message).
    std::string errors() const
    {
        std::string text;
        for (int run = 0; run <= restarts_; ++run) text += TempFolder::read(output(run) + ".err");
        return text;
    }
    int restarts() const { return restarts_; }
    // Waits until the log holds text, keeping the encoder running; false
    // after the hang guard or when it ended otherwise.
    bool logShows(const std::string& text)
    {
        for (int i = 0; i < 1200 && keepRunning(); ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    const std::string& failure() const { return failure_; }
    // When the current run was started.
    Clock::time_point launchedAt() const { return launchedAt_; }
    // The web port the current run tells (it listens on one the system picks).
    int webPort() const { return waitForPort(output(restarts_), "the web interface is at http://127.0.0.1:"); }

private:
    std::string output(int run) const { return home_.file("encoder" + std::to_string(run) + ".txt"); }
    void launch()
    {
        launchedAt_ = Clock::now();
        std::vector<std::string> command = launcher_;
        command.emplace_back(TARVOCOM_PATH);
        pid_ = start(command, output(restarts_), home_.path(), server_);
    }

    const TempFolder& home_;
    std::string server_;
    std::vector<std::string> launcher_;
    pid_t pid_ = -1;
    Clock::time_point launchedAt_;
    int restarts_ = 0;
    std::string failure_;
};

// A UDP receiver on a port of its own (bound to port 0, read back).
class PacketCounter {
public:
    PacketCounter() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        const timeval wait{0, 100'000};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~PacketCounter() { close(socket_); }
    int port() const { return port_; }

    // Waits until a second's worth of packets arrived without a pause of a
    // second, keeping the encoder running meanwhile; false after the limit.
    bool flowWithin(Clock::duration limit, SupervisedEncoder& encoder)
    {
        const auto deadline = Clock::now() + limit;
        int run = 0;
        auto last = Clock::now();
        while (Clock::now() < deadline && encoder.keepRunning()) {
            char buffer[4096];
            if (recv(socket_, buffer, sizeof buffer, 0) <= 0) continue;
            const auto now = Clock::now();
            run = now - last < 1s ? run + 1 : 1;
            last = now;
            if (run >= static_cast<int>(kBlockRate)) return true;
        }
        return false;
    }
    // Drops the packets that arrived so far.
    void drain()
    {
        char buffer[4096];
        while (recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    // Waits until no packet came for a second.
    bool stopWithin(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        auto last = Clock::now();
        while (Clock::now() < deadline) {
            char buffer[4096];
            if (recv(socket_, buffer, sizeof buffer, 0) > 0) last = Clock::now();
            else if (Clock::now() - last > 1s) return true;
        }
        return false;
    }

private:
    int socket_;
    int port_ = -1;
};

// The encoder's settings folder in home, with a settings file that names
// the virtual card and sends to port; the file's path.
std::string writeCardSettings(const TempFolder& home, int port)
{
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, settingsText(kCardDevice, port, port));
    return settings;
}

// How often the encoder's log holds text.
std::size_t countIn(const std::string& log, const std::string& text)
{
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// How the encoders of a log ended: a stop in order, or, where PortAudio
// aborted and the process had not stopped within the bound after it (a start
// under a sanitizer on a loaded machine can take longer than that to get to
// its stop), the forced end with the restart code, which says so in a line of
// its own.
struct Ends {
    std::size_t inOrder;
    std::size_t byTheLimit;
};
Ends endsIn(const std::string& log)
{
    return {countIn(log, "Tarvocom stopping."), countIn(log, "it ends now with exit code 75")};
}

std::string outageServerName(const char* what)
{
    return VirtualSoundcard::kServerPrefix + std::to_string(getpid()) + "-" + what;
}

// The card's JACK server is killed under the running encoder (a crashed
// sound server). The audio library then never returns from closing the dead
// stream, so the encoder saves, stops with the restart code and is started
// again, as its service unit does; it starts without the card, which comes
// back a moment later under the same server name and is found by its name.
// A card whose server was killed notices it and ends by itself, leaving no
// zombie: until then the server's name stays taken, and a card started
// again under it finds no server (a hang guard of 10 s).
bool cardEndsByItself(VirtualSoundcard& card)
{
    for (int i = 0; i < 1000 && card.running(); ++i) std::this_thread::sleep_for(10ms);
    return !card.running();
}

TEST(EndToEnd, AKilledSoundServerIsSurvivedAndTheCardIsFoundAgainByName)
{
    TempFolder home;
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    const std::string settings = writeCardSettings(home, packets.port());
    const std::string server = outageServerName("killed");
    auto card = std::make_unique<VirtualSoundcard>(VirtualSoundcardOptions{.serverName = server});
    ASSERT_TRUE(card->ready()) << card->error();

    SupervisedEncoder encoder(home, server);
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
    ASSERT_TRUE(card->killServer());
    const auto killedAt = Clock::now();
    ASSERT_TRUE(packets.stopWithin(30s));
    EXPECT_TRUE(cardEndsByItself(*card));
    // The restarted encoder looks for the card before it is back.
    ASSERT_TRUE(encoder.logShows("is not present")) << encoder.failure() << encoder.log();

    card = std::make_unique<VirtualSoundcard>(VirtualSoundcardOptions{.serverName = server});
    ASSERT_TRUE(card->ready()) << card->error();
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
    const double outage = std::chrono::duration<double>(Clock::now() - killedAt).count();
    const int status = encoder.terminate();
    EXPECT_TRUE(endedWithZero(status, encoder.errors()));

    const std::string log = encoder.log();
    // One restart, for the server's end: the restarted encoder's open of the
    // stream on the server that came back is never given up.
    EXPECT_EQ(countIn(log, "a call into PortAudio did not return while the sound card's ports are on the sound server"),
              0U)
        << log;
    EXPECT_EQ(encoder.restarts(), 1) << log;
    EXPECT_NE(log.find("stops with exit code 75 for its service manager to start it again"), std::string::npos)
        << log;
    EXPECT_NE(log.rfind("(\"composite_player\" @ JACK Audio Connection Kit)"), std::string::npos) << log;
    EXPECT_NE(TempFolder::read(settings).find(std::string("Device ID=") + kCardDevice), std::string::npos);
    std::printf("packets again %.1f s after the server was killed\n", outage);
}

// The player's periods, counted while time passes on the card's own
// synchronous server: each cycle waits for every client, so one that
// vanished without leaving (a process that ended without closing its JACK
// clients) holds up the whole graph for the server's client time-out.
struct PeriodCount {
    PlayerCounts counts;
    Clock::time_point at;
};

std::optional<PeriodCount> countPeriods(VirtualSoundcard& card)
{
    const auto counts = card.playerCounts();
    if (!counts) return std::nullopt;
    return PeriodCount{*counts, Clock::now()};
}

// A stop by SIGTERM closes the encoder's stream and its clients of the sound
// server before the process ends: another client of the same synchronous
// server (the card's player) loses no period across it, and its periods go
// on at the card's rate.
TEST(EndToEnd, AStoppedEncoderLeavesItsSoundServerWithoutCostingAnotherClientAPeriod)
{
    TempFolder home;
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    writeCardSettings(home, packets.port());
    VirtualSoundcard card({.serverName = outageServerName("stop")});
    ASSERT_TRUE(card.ready()) << card.error();
    SupervisedEncoder encoder(home, card.serverName());
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();

    const auto before = countPeriods(card);
    ASSERT_TRUE(before);
    const int status = encoder.terminate();
    EXPECT_TRUE(endedWithZero(status, encoder.errors())) << encoder.log();
    // A second of the card's periods after the end, however long a loaded
    // machine takes to run them (a hang guard of a minute).
    constexpr uint64_t kPeriodsAfter = 94;
    std::optional<PeriodCount> after;
    const auto endedAt = Clock::now();
    const auto endedCount = countPeriods(card);
    ASSERT_TRUE(endedCount);
    do {
        std::this_thread::sleep_for(50ms);
        after = countPeriods(card);
    } while (after && after->counts.cycles < endedCount->counts.cycles + kPeriodsAfter &&
             Clock::now() - endedAt < 60s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->counts.lostFrames, before->counts.lostFrames);
    // The graph ran on: the periods that passed cover the time that passed
    // at half the card's rate at least. A client that vanished stalls the
    // graph for the server's time-out (5 s: a fifth of the rate over this
    // span); a busy machine only delays a few periods, which the dummy
    // driver makes up. Xruns are no measure here: a busy machine has them.
    const double seconds = std::chrono::duration<double>(after->at - before->at).count();
    const double periods = static_cast<double>(after->counts.cycles - before->counts.cycles);
    EXPECT_GT(periods, 0.5 * seconds * 192000.0 / 2048.0) << periods << " periods in " << seconds << " s";
    std::printf("%.0f periods in %.2f s across the stop; xruns %llu, lost frames %llu\n", periods, seconds,
                static_cast<unsigned long long>(after->counts.xruns - before->counts.xruns),
                static_cast<unsigned long long>(after->counts.lostFrames - before->counts.lostFrames));
    std::fflush(stdout);
}

// When the card's server is killed after an encoder's launch, and how long
// after the kill the card is started again.
struct ServerKill {
    std::chrono::milliseconds at;
    std::chrono::milliseconds away;
};

// A few kills in the test suite, where the whole suite must fit CI on a busy
// machine, the card back at once; scripts/kill-server-during-start.sh asks
// for more (TARVO_SERVER_KILL_STARTS): half of them in the window where the
// server dies while the watch's client and PortAudio's connect to it and the
// device list is read (0.2-0.9 s), the card back 1-3 s later, the rest
// spread over the whole start, the card back at once.
std::vector<ServerKill> serverKills()
{
    const char* starts = std::getenv("TARVO_SERVER_KILL_STARTS"); // NOLINT(concurrency-mt-unsafe)
    if (!starts) return {{0ms, 0ms}, {250ms, 0ms}, {320ms, 0ms}, {400ms, 0ms}, {1000ms, 0ms}, {2500ms, 0ms}};
    const int count = std::max(2, std::atoi(starts));
    const int inWindow = count / 2;
    const int windowSteps = std::max(1, inWindow - 1);
    std::vector<ServerKill> kills;
    for (int i = 0; i < inWindow; ++i) {
        // The absences in another order than the moments (37 is prime to
        // the usual counts), so that each moment meets short and long ones.
        const int absence = 37 * i % inWindow;
        kills.push_back({std::chrono::milliseconds(200 + 700 * i / windowSteps),
                         std::chrono::milliseconds(1000 + 2000 * absence / windowSteps)});
    }
    for (int i = 0; i < count - inWindow; ++i)
        kills.push_back({std::chrono::milliseconds(2500 * i / std::max(1, count - inWindow - 1)), 0ms});
    return kills;
}

// How the tries of a start with its server killed ended.
struct KillTally {
    int streamedOn = 0;
    int restarted = 0; // with exit 75, then streamed
    int trapped = 0;   // of those, after PortAudio's JACK host aborted on the dead server
    int failed = 0;
};

void killServerDuringTheStart(const std::string& server, ServerKill kill, KillTally& tally)
{
    TempFolder home;
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    const std::string settings = writeCardSettings(home, packets.port());
    auto card = std::make_unique<VirtualSoundcard>(VirtualSoundcardOptions{.serverName = server});
    ASSERT_TRUE(card->ready()) << card->error();
    SupervisedEncoder encoder(home, server);
    std::this_thread::sleep_until(encoder.launchedAt() + kill.at);
    ASSERT_TRUE(card->killServer());
    const auto killedAt = Clock::now();
    ASSERT_TRUE(cardEndsByItself(*card));
    while (Clock::now() < killedAt + kill.away && encoder.keepRunning()) std::this_thread::sleep_for(10ms);
    // Only packets of the card that comes back count.
    packets.drain();
    card = std::make_unique<VirtualSoundcard>(VirtualSoundcardOptions{.serverName = server});
    ASSERT_TRUE(card->ready()) << card->error();
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
    const int restarts = encoder.restarts();
    const int status = encoder.terminate();
    ASSERT_TRUE(endedWithZero(status, encoder.errors())) << encoder.log();
    EXPECT_NE(TempFolder::read(settings).find(std::string("Device ID=") + kCardDevice), std::string::npos);
    const std::string log = encoder.log();
    // Each exit with the restart code was one of the two ends; either way the log says why.
    const Ends ends = endsIn(log);
    EXPECT_EQ(ends.inOrder + ends.byTheLimit, static_cast<std::size_t>(restarts) + 1) << log;
    EXPECT_LE(ends.byTheLimit, countIn(log, "The sound library PortAudio aborted inside a call")) << log;
    const bool abortTrapped = log.find("PortAudio aborted inside a call") != std::string::npos;
    ++(restarts > 0 ? tally.restarted : tally.streamedOn);
    if (abortTrapped) ++tally.trapped;
    std::printf("killed %lld ms after the launch, back %lld ms later: %s%s\n", static_cast<long long>(kill.at.count()),
                static_cast<long long>(kill.away.count()), restarts > 0 ? "restarted with exit 75, then streamed" : "streamed on",
                abortTrapped ? " (after an abort inside PortAudio)" : "");
}

// The card's JACK server is killed at a moment of the encoder's start
// (before PortAudio initialises, while PortAudio's client and then the
// sound server watch connect, once the device list was read, while
// streaming); the card comes back at once under the same name. Every
// encoder either streams from the card or ends with the restart code, its
// settings saved, and the one started again streams: none ends by a signal
// or runs on in silence.
TEST(EndToEnd, ASoundServerKilledDuringTheStartEndsInARestartOrTheStream)
{
    // One server name for every try: a killed server's slot in JACK's
    // registry is taken over by the next server of the same name.
    const std::string server = outageServerName("start");
    KillTally tally;
    const std::vector<ServerKill> kills = serverKills();
    for (const ServerKill kill : kills) {
        SCOPED_TRACE("killed " + std::to_string(kill.at.count()) + " ms after the launch");
        const int endedBefore = tally.streamedOn + tally.restarted;
        killServerDuringTheStart(server, kill, tally);
        if (tally.streamedOn + tally.restarted == endedBefore) {
            ++tally.failed;
            std::printf("killed %lld ms after the launch: FAILED\n", static_cast<long long>(kill.at.count()));
        }
        std::fflush(stdout); // before the next encoder's fork copies the buffer
    }
    std::printf("%zu starts: %d streamed on, %d restarted with exit 75 and streamed again (%d after an abort "
                "inside PortAudio), %d failed\n",
                kills.size(), tally.streamedOn, tally.restarted, tally.trapped, tally.failed);
}

// What the encoder's log says after the card was taken away.
enum class LossSeen {
    Reported,  // the card was lost, as the sound server told
    Overtaken, // the stream was closed first for a reason of its own
    Silent,    // neither within the hang guard of a minute, or the encoder ended
};

// Reads the log written since its first `from` characters until the loss is
// reported. Under a heavy load the server can take longer to drop a client
// than the callback watchdog waits: the stream is then closed and opened
// again before the server tells of the change, and the card is met gone
// while opening, which stands in for it without a report of a loss.
LossSeen lossSince(SupervisedEncoder& encoder, std::size_t from, const std::string& lost)
{
    for (int i = 0; i < 600 && encoder.keepRunning(); ++i) {
        const std::string since = encoder.log().substr(from);
        if (since.find(lost) != std::string::npos) return LossSeen::Reported;
        if (since.find("Closing soundcard stream...") != std::string::npos) return LossSeen::Overtaken;
        std::this_thread::sleep_for(100ms);
    }
    return LossSeen::Silent;
}

// Whether the card's loss is said in the log before any starvation of it.
bool lostBeforeAnyStarvation(const std::string& log, const std::string& lost)
{
    const std::size_t starved = log.find("delivers less than half of its audio");
    const std::size_t said = log.find(lost);
    return said != std::string::npos && said < starved;
}

// The tones' SNR over the last three seconds of a decoder's raw output (the
// last two of them once the first is skipped): the first seconds of a stream
// or of a recovery may still be silent.
std::pair<double, double> tonesAtTheEnd(const std::string& raw)
{
    const auto tail = [&](int channel) {
        std::vector<double> samples = channelOf(raw, channel);
        const std::size_t keep = std::min(samples.size(), static_cast<std::size_t>(3 * kCodingRate));
        return std::vector<double>(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
    };
    return {toneSnrDb(tail(0), kLeftHz), toneSnrDb(tail(1), kRightHz)};
}

// Decodes what the encoder sends to port for seconds from the first packet
// (waited for at most 10 s) and gives the tones at their end.
std::pair<double, double> decodedTonesAtTheEnd(const TempFolder& home, int port, int seconds)
{
    const std::string raw = home.file("tail.raw");
    const pid_t decoder = start({TEST_DECODER_PATH, "--port", std::to_string(port), "--key", kKey, "--seconds",
                                 std::to_string(seconds), "--first-within", "10", "--raw", raw, "--report", "/dev/null"},
                                home.file("tail.txt"), "");
    waitFor(decoder);
    return tonesAtTheEnd(TempFolder::read(raw));
}

// The card is a JACK client of its own on a server that stays up (a USB card
// bridged into JACK, an MPX processor program). Its client is killed
// (SIGKILL, SIGTERM) and started again under the same name, and separately
// its port is disconnected from the encoder's input: each time the encoder
// says the card was lost, and within 10 s of its return the decoded stream
// carries the card's tones again, without a restart of the encoder.
TEST(EndToEnd, ACardWhoseClientLeavesItsServerIsLostAndTakenAgain)
{
    constexpr const char* kClient = "tone_card";
    constexpr const char* kLost = "Sound card \"tone_card (JACK Audio Connection Kit)\" was lost";
    TempFolder home;
    const std::string composite = home.file("tones.wav");
    ASSERT_EQ(run(std::string(COMPOSITE_GENERATOR_PATH) + " --out " + composite + " --seconds 4 --left " +
                  std::to_string(kLeftHz) + ":0.5 --right " + std::to_string(kRightHz) + ":0.4 >/dev/null; echo $?"),
              "0\n");
    // The server stays up throughout; its own player is another client.
    VirtualSoundcard server({.serverName = outageServerName("client")});
    ASSERT_TRUE(server.ready()) << server.error();
    const VirtualSoundcardOptions cardOptions{.composite = composite, .serverName = server.serverName(), .joinAs = kClient};
    auto card = std::make_unique<VirtualSoundcard>(cardOptions);
    ASSERT_TRUE(card->ready()) << card->error();

    // The decoder's port is taken by the first decoder and then reused.
    const pid_t firstDecoder = start({TEST_DECODER_PATH, "--port", "0", "--key", kKey, "--seconds",
                                      std::to_string(kListenSeconds),
                                      "--first-within", std::to_string(kFirstWithinSeconds), "--raw",
                                      home.file("first.raw"), "--report", "/dev/null"},
                                     home.file("first.txt"), "");
    const int decoderPort = waitForPort(home.file("first.txt.err"), "listening on port ");
    ASSERT_NE(decoderPort, 0) << TempFolder::read(home.file("first.txt.err"));
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    mkdir(home.file("tarvocom").c_str(), 0700);
    TempFolder::write(home.file("tarvocom/tarvocom.ini"),
                      settingsText(std::string(kClient) + " (JACK Audio Connection Kit)", packets.port(), decoderPort));
    SupervisedEncoder encoder(home, server.serverName());
    EXPECT_EQ(waitFor(firstDecoder), 0);
    ASSERT_GT(tonesAtTheEnd(TempFolder::read(home.file("first.raw"))).first, 20.0) << encoder.log();

    enum class Loss { Killed, Terminated, Disconnected };
    // A round overtaken by the watchdog proves only that the card is taken
    // again; it is run again until the loss itself is reported.
    constexpr int kTries = 3;
    for (const Loss loss : {Loss::Killed, Loss::Terminated, Loss::Disconnected}) {
        SCOPED_TRACE(static_cast<int>(loss));
        LossSeen seen = LossSeen::Overtaken;
        for (int attempt = 0; attempt < kTries && seen == LossSeen::Overtaken; ++attempt) {
            // The stream carries the card's tones here (checked by the last decoder).
            const std::size_t from = encoder.log().size();
            if (loss == Loss::Disconnected) {
                const std::string jack = "JACK_DEFAULT_SERVER=" + server.serverName() + " ";
                const std::string connections = run(jack + "jack_lsp -c " + kClient + ":mpx");
                std::smatch input;
                ASSERT_TRUE(std::regex_search(connections, input, std::regex(R"(\n\s+(\S+))"))) << connections;
                ASSERT_EQ(run(jack + "jack_disconnect " + kClient + ":mpx " + input[1].str() + "; echo $?"), "0\n");
            } else {
                kill(card->pid(), loss == Loss::Killed ? SIGKILL : SIGTERM);
                ASSERT_TRUE(cardEndsByItself(*card));
            }
            seen = lossSince(encoder, from, kLost);
            ASSERT_TRUE(seen != LossSeen::Silent) << encoder.failure() << encoder.log();
            if (loss != Loss::Disconnected) {
                card = std::make_unique<VirtualSoundcard>(cardOptions);
                ASSERT_TRUE(card->ready()) << card->error();
            }
            const auto [left, right] = decodedTonesAtTheEnd(home, decoderPort, 10);
            EXPECT_GT(left, 20.0) << encoder.log();
            EXPECT_GT(right, 20.0);
            // A card whose client ended went away: never first blamed on the
            // machine or the server.
            if (loss != Loss::Disconnected) {
                EXPECT_TRUE(lostBeforeAnyStarvation(encoder.log().substr(from), kLost)) << encoder.log().substr(from);
            }
            std::printf("card lost (%s%s) and back: decoded tones %.1f dB, %.1f dB SNR\n",
                        loss == Loss::Killed ? "SIGKILL" : loss == Loss::Terminated ? "SIGTERM" : "jack_disconnect",
                        seen == LossSeen::Overtaken ? ", the stream closed first" : "", left, right);
            std::fflush(stdout); // before the next decoder's fork copies the buffer
        }
        EXPECT_TRUE(seen == LossSeen::Reported) << encoder.log();
    }
    EXPECT_EQ(encoder.restarts(), 0) << encoder.log();
    const int status = encoder.terminate();
    EXPECT_TRUE(endedWithZero(status, encoder.errors()));
}

// Waits until the encoder has restarted count times (a hang guard of two
// minutes unless within is given); false when it ended otherwise or the time passed.
bool restartedTimes(SupervisedEncoder& encoder, int count, Clock::duration within = 120s)
{
    const auto deadline = Clock::now() + within;
    while (encoder.keepRunning()) {
        if (encoder.restarts() >= count) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// An abort inside the sound library while the card's stream runs on a server
// that stays up (libjack or PortAudio's JACK host failing an assertion),
// injected into the library's port listing on the `PortAudio` thread,
// where the encoder asks whether its card still feeds it after a change of
// connections. The library is left as it is, and PortAudio's client goes on
// calling the stream whose owner the stop frees: each encoder still stops
// with the restart code, in order (or, held up by a loaded machine, by its
// own limit), never by a signal, and the one started again streams. More
// runs: TARVO_LIBRARY_ABORT_RUNS.
TEST(EndToEnd, AnAbortInTheLibraryWhileTheStreamRunsEndsInARestart)
{
    const char* runsAsked = std::getenv("TARVO_LIBRARY_ABORT_RUNS"); // NOLINT(concurrency-mt-unsafe)
    const int runs = runsAsked ? std::max(1, std::atoi(runsAsked)) : 2;
    TempFolder home;
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    writeCardSettings(home, packets.port());
    VirtualSoundcard card({.serverName = outageServerName("abort")});
    ASSERT_TRUE(card.ready()) << card.error();
    const std::string armed = home.file("abort-armed");
    SupervisedEncoder encoder(home, card.serverName(),
                              preloadingLauncher(LIBRARY_ABORT_SHIM_PATH, {"TARVO_ABORT_ARMED=" + armed}));
    const std::string connection = std::string(VirtualSoundcard::kClientName) + ":mpx system:playback_1";
    const std::string connectAndDisconnect = "export JACK_DEFAULT_SERVER=" + card.serverName() + "; jack_connect " +
                                             connection + "; jack_disconnect " + connection;
    for (int aborted = 1; aborted <= runs; ++aborted) {
        SCOPED_TRACE(aborted);
        ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
        // Armed once the run's start is over (its web interface told): the
        // stream comes before the rest of the start, and under a sanitizer on
        // a loaded machine an abort in the middle of the start can hold the
        // stop past its limit every time.
        ASSERT_NE(encoder.webPort(), 0) << encoder.log();
        TempFolder::write(armed, "");
        // Again until the encoder ends: a loaded server may refuse the
        // commands' client for a moment (a hang guard of two minutes).
        for (int tries = 0; tries < 60 && encoder.keepRunning() && encoder.restarts() < aborted; ++tries) {
            run(connectAndDisconnect);
            restartedTimes(encoder, aborted, 2s); // tried again after 2 s without the restart
        }
        ASSERT_TRUE(restartedTimes(encoder, aborted)) << encoder.failure() << encoder.log();
        packets.drain();
    }
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
    const int status = encoder.terminate();
    EXPECT_TRUE(endedWithZero(status, encoder.errors()));
    const std::string log = encoder.log();
    EXPECT_EQ(encoder.restarts(), runs) << log;
    EXPECT_EQ(countIn(log, "The sound library PortAudio aborted inside a call"), static_cast<std::size_t>(runs)) << log;
    // A loaded machine can hold a stop past the limit. Once is load; every
    // time would be a stop out of order.
    const Ends ends = endsIn(log);
    EXPECT_LT(ends.byTheLimit, static_cast<std::size_t>(runs)) << log;
    EXPECT_EQ(ends.inOrder + ends.byTheLimit, static_cast<std::size_t>(runs) + 1) << log;
}

// The card's server dies and stays away. The encoder that stopped for its
// restart saved a setting changed just before (the web port, which the next
// start uses); the restarted encoder runs without its card, takes another
// change, and a stop requested then ends in order with exit 0 and that
// change saved, the card still named.
TEST(EndToEnd, AStopWhileTheCardIsGoneSavesAndExitsCleanly)
{
    TempFolder home;
    PacketCounter packets;
    ASSERT_GT(packets.port(), 0);
    // Web ports set through the interface: stored for the next start, never
    // bound here (the encoder listens on a port the system picks).
    const int secondWebPort = 18124;
    const int thirdWebPort = 18125;
    const std::string settings = writeCardSettings(home, packets.port());
    VirtualSoundcard card({.serverName = outageServerName("gone")});
    ASSERT_TRUE(card.ready()) << card.error();

    SupervisedEncoder encoder(home, card.serverName());
    ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
    exerciseWebInterface(encoder.webPort(), secondWebPort);
    ASSERT_TRUE(card.killServer());
    ASSERT_TRUE(packets.stopWithin(30s));
    // The restarted encoder serves its web interface, without its card; a
    // loaded machine may take a while to start it.
    ASSERT_TRUE(encoder.logShows("is not present")) << encoder.failure() << encoder.log();
    ASSERT_EQ(encoder.restarts(), 1) << encoder.log();
    const int restartedWebPort = encoder.webPort();
    ASSERT_NE(restartedWebPort, 0) << encoder.log();
    for (int i = 0; i < 8 && encoder.keepRunning() &&
                    waitForObjectsJs(restartedWebPort).find("GUI_INDEX") == std::string::npos;
         ++i) {
    }
    exerciseWebInterface(restartedWebPort, thirdWebPort);
    const int status = encoder.terminate();
    EXPECT_TRUE(endedWithZero(status, encoder.errors())) << encoder.log();
    EXPECT_NE(encoder.log().rfind("Tarvocom stopping."), std::string::npos) << encoder.log();
    const std::string saved = TempFolder::read(settings);
    EXPECT_NE(saved.find("Port=" + std::to_string(thirdWebPort) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("Device ID=") + kCardDevice), std::string::npos) << saved;
}

// libjack's close of a client can wait for good. The stop gives such a leave
// up: with the close of PortAudio's client, or only the watch's, hanging
// from the stop on, the encoder still ends within 15 s of SIGTERM with exit
// 0, its log naming the leave given up.
TEST(EndToEnd, AStopWhoseClientCloseHangsEndsInTimeNamingTheLeaveGivenUp)
{
    struct Case {
        const char* clients; // the names whose close hangs begin so
        const char* named;
    };
    for (const Case& c : {Case{"tarvocom-", "The termination of PortAudio"},
                          Case{"tarvocom-watch-", "The close of the encoder's watch client"}}) {
        SCOPED_TRACE(c.named);
        TempFolder home;
        PacketCounter packets;
        ASSERT_GT(packets.port(), 0);
        writeCardSettings(home, packets.port());
        VirtualSoundcard card({.serverName = outageServerName("hang")});
        ASSERT_TRUE(card.ready()) << card.error();
        const std::string armed = home.file("close-hang-armed");
        SupervisedEncoder encoder(home, card.serverName(),
                                  preloadingLauncher(CLIENT_CLOSE_HANG_SHIM_PATH, {"TARVO_CLOSE_HANG_ARMED=" + armed,
                                                                           std::string("TARVO_CLOSE_HANG_CLIENTS=") +
                                                                               c.clients}));
        ASSERT_TRUE(packets.flowWithin(120s, encoder)) << encoder.failure() << encoder.log();
        ASSERT_NE(encoder.webPort(), 0) << encoder.log();
        TempFolder::write(armed, "");
        const auto stopAt = Clock::now();
        const int status = encoder.terminate();
        const auto took = Clock::now() - stopAt;
        const std::string log = encoder.log();
        EXPECT_LT(took, 15s) << log;
        EXPECT_TRUE(endedWithZero(status, encoder.errors())) << log;
        EXPECT_EQ(countIn(log, c.named), 1u) << "stop took " << std::chrono::duration<double>(took).count() << " s\n"
                                             << log << encoder.errors();
        EXPECT_EQ(countIn(log, "is given up (libjack's close of a client can wait for good)"), 1u) << log;
    }
}

} // namespace
