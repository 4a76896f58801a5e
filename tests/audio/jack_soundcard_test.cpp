#include "audio/block_processor.h"
#include "audio/device/jack_server_watch.h"
#include "audio/device/portaudio_library.h"
#include "audio/device/portaudio_soundcard_stream.h"
#include "audio/device/portaudio_wrapper.h"
#include "audio/device/soundcard_audio_source.h"
#include "audio/sample_hook.h"
#include "eventually.h"
#include "log_capture.h"
#include "tools/composite_generator/wav_file.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"
#include "tools/rds_decoder/rds_station_text.h"
#include "tools/virtual_soundcard/jack_server.h"
#include "tools/virtual_soundcard/process_reaper.h"
#include "tools/virtual_soundcard/server_probe.h"
#include "tools/virtual_soundcard/virtual_soundcard.h"
#include "tests/logging/error_list_stub.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 192000;
constexpr float kGain = 0.5f;

// Sample i of the ramp composite: unique over 21 s, exact in a float, so a
// lost or repeated sample shows as a jump in the positions.
float rampSample(uint32_t i) { return static_cast<float>(i % (1u << 22)) * 0x1p-21f - 1.0f; }
uint32_t rampPosition(float sample) { return static_cast<uint32_t>((sample + 1.0f) * 0x1p21f); }

class RampComposite {
public:
    RampComposite() : path_(scratchPath("ramp.wav"))
    {
        std::vector<float> samples(kRate * 20);
        for (uint32_t i = 0; i < samples.size(); ++i) samples[i] = rampSample(i);
        writeFloatWav(path_, kRate, samples);
    }
    ~RampComposite() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The gained-input tap: what the input path writes into "MPXD.inputBuffer".
// Stores into memory reserved up front; the audio thread never allocates.
class CollectingHook : public SampleHook {
public:
    explicit CollectingHook(size_t capacity) : samples_(capacity) {}
    void onSamples(const float* samples, uint32_t count) override
    {
        const size_t at = count_.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(count, samples_.size() - at);
        std::copy(samples, samples + n, samples_.begin() + static_cast<std::ptrdiff_t>(at));
        count_.store(at + n, std::memory_order_release);
    }
    size_t count() const { return count_.load(std::memory_order_acquire); }
    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    std::atomic<size_t> count_{0};
};

class CountingProcessor : public BlockProcessor {
public:
    void processBlock(const SourceFrame*, uint32_t) override { blocks.fetch_add(1); }
    void onInputReset() override {}
    std::atomic<int> blocks{0};
};

// What the encoder's input path took from the card, ungained, from the first
// played sample on (the stream may start before PortAudio has connected the
// player's port).
struct Capture {
    std::vector<float> samples;
    int blocks = 0;
    int bufferTooFull = 0;
};

std::string linesWith(LogCapture& capture, const std::string& part)
{
    std::string text;
    for (const std::string& line : capture.lines())
        if (line.find(part) != std::string::npos) text += line + "\n";
    return text;
}

// PortAudio's index of the first device whose label begins with label, or -1
// with a failure that says what was listed and logged. The card's server does
// not always admit a new client at the first try (the card's player tries
// again too), and a PortAudio refused while it initialises lists none of the
// server's devices; the encoder looks for a missing card again after
// reinitialising, and so does this.
int findDevice(PortaudioWrapper& wrapper, SoundcardMode mode, const std::string& label, CapturedConfig& captured)
{
    constexpr int kLooks = 5;
    std::string looks;
    for (int look = 1; look <= kLooks; ++look) {
        if (look > 1) {
            std::this_thread::sleep_for(1s);
            wrapper.reinitialize();
        }
        std::string listed;
        for (const auto& entry : wrapper.buildDeviceList(mode)) {
            if (entry.label.rfind(label, 0) != 0) {
                listed += " [" + entry.label + "]";
                continue;
            }
            if (look > 1) std::printf("PortAudio listed %s at look %d;%s\n", label.c_str(), look, looks.c_str());
            return entry.index;
        }
        looks += " look " + std::to_string(look) + " listed" + listed + ";";
    }
    captured.flushLog();
    ADD_FAILURE() << "PortAudio does not list " << label << ":" << looks << " the log says:\n"
                  << linesWith(*captured.capture, "");
    return -1;
}

// Opens the card's player through PortAudio as the encoder does and collects
// seconds of gained input; progress(samples so far) runs while it collects.
Capture captureFromCard(const VirtualSoundcard& card, double seconds,
                        const std::function<void(size_t)>& progress = [](size_t) {})
{
    Capture capture;
    const auto wanted = static_cast<size_t>(seconds * kRate);
    setenv("JACK_DEFAULT_SERVER", card.serverName().c_str(), 1);
    CapturedConfig captured;
    captured.config.stream.inputGain = kGain;
    auto hook = std::make_shared<CollectingHook>(wanted + kRate * 2);
    captured.config.waveSampleHook = hook;
    {
        PortaudioLibrary library;
        PortaudioWrapper wrapper(library);
        wrapper.start(&captured.config);
        const int device = findDevice(wrapper, SoundcardMode::Input, VirtualSoundcard::kClientName, captured);
        if (device >= 0) {
            CountingProcessor processor;
            auto source = std::make_unique<SoundcardAudioSource>(&captured.config, &processor, device, wrapper);
            source->start();
            // Generous: the JACK clock paces the samples; load only delays them.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 6 + 60);
            while (hook->count() < wanted + kRate / 2 && std::chrono::steady_clock::now() < deadline) {
                progress(hook->count());
                std::this_thread::sleep_for(20ms);
            }
            source->stop();
            capture.blocks = processor.blocks.load();
        }
    }
    unsetenv("JACK_DEFAULT_SERVER");
    captured.flushLog();
    capture.bufferTooFull = captured.capture->count("Buffer too full");
    size_t first = 0;
    while (first < hook->count() && hook->samples()[first] == 0.0f) ++first;
    for (size_t k = first; k < hook->count(); ++k) capture.samples.push_back(hook->samples()[k] / kGain);
    return capture;
}

std::vector<uint32_t> rampPositions(const std::vector<float>& samples)
{
    std::vector<uint32_t> positions;
    positions.reserve(samples.size());
    for (float sample : samples) positions.push_back(rampPosition(sample));
    return positions;
}

// Where the positions do not continue: index and the position it jumped to.
std::vector<std::pair<size_t, uint32_t>> rampJumps(const std::vector<uint32_t>& positions)
{
    std::vector<std::pair<size_t, uint32_t>> jumps;
    for (size_t k = 1; k < positions.size(); ++k)
        if (positions[k] != positions[k - 1] + 1 && positions[k] != 0) jumps.emplace_back(k, positions[k]);
    return jumps;
}

std::string describe(const std::vector<std::pair<size_t, uint32_t>>& jumps, const std::vector<uint32_t>& positions)
{
    std::string text;
    for (const auto& [at, to] : jumps)
        text += " at sample " + std::to_string(at) + " from " + std::to_string(positions[at - 1]) + " to "
            + std::to_string(to) + ";";
    return text;
}

TEST(JackSoundcardTest, PlayedSamplesReachTheDemodulatorInputWithoutGaps)
{
    const RampComposite ramp;
    VirtualSoundcard card({ramp.path(), false});
    ASSERT_TRUE(card.ready()) << card.error();
    const Capture capture = captureFromCard(card, 10.0);
    EXPECT_GT(capture.blocks, 0) << "no block reached the block thread";
    ASSERT_GE(capture.samples.size(), size_t{kRate} * 10) << "too few samples arrived";
    const auto positions = rampPositions(capture.samples);
    const auto jumps = rampJumps(positions);
    const GapAttribution attribution = card.attributeGap();
    EXPECT_TRUE(jumps.empty()) << jumps.size() << " gaps:" << describe(jumps, positions) << " " << attribution.text;
    // The synchronous server waits for a late player instead of running on.
    EXPECT_FALSE(attribution.player) << attribution.text;
    EXPECT_EQ(capture.bufferTooFull, 0);
}

// The card plays the test composite by default: its RDS groups reach the
// encoder's input intact, each one after the other.
TEST(JackSoundcardTest, TestCompositeReachesTheInputWithItsRdsIntact)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    const Capture capture = captureFromCard(card, 10.0);
    RdsBlockSync sync;
    for (bool symbol : demodulateRdsSymbols(capture.samples, kRate)) sync.pushSymbol(symbol);
    const auto& groups = sync.groups();
    EXPECT_GE(groups.size(), 113u) << "10 s hold 114 groups";
    RdsStationText text;
    for (size_t k = 0; k < groups.size(); ++k) {
        EXPECT_TRUE(groups[k].allValid()) << "group " << k << "; " << card.attributeGap().text;
        if (k > 0) {
            EXPECT_EQ(groups[k].firstBit - groups[k - 1].firstBit, 104u) << "group " << k;
        }
        text.take(groups[k]);
    }
    EXPECT_EQ(text.ps, "TARVOCOM");
}

// The player runs on an asynchronous server here, as on a real sound card: a
// stalled callback loses its cycles, and the card must own the loss.
TEST(JackSoundcardTest, StalledPlayerIsReportedAsThePlayersLoss)
{
    const RampComposite ramp;
    VirtualSoundcard card({ramp.path(), true});
    ASSERT_TRUE(card.ready()) << card.error();
    // A loaded machine may make the player late on its own already.
    uint64_t lostBefore = 0;
    bool stalled = false;
    const Capture capture = captureFromCard(card, 4.0, [&](size_t collected) {
        if (stalled || collected <= kRate) return;
        const auto counts = card.playerCounts();
        lostBefore = counts ? counts->lostFrames : 0;
        stalled = card.stallPlayer(300);
    });
    ASSERT_TRUE(stalled);
    EXPECT_FALSE(rampJumps(rampPositions(capture.samples)).empty()) << "the stall left no gap in the collected samples";
    const GapAttribution attribution = card.attributeGap();
    EXPECT_TRUE(attribution.player) << attribution.text;
    const auto counts = card.playerCounts();
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->stalls, 1u);
    EXPECT_GE(counts->lostFrames - lostBefore, 2048u) << "300 ms are many 2048-frame cycles";
}

// Starts the card holder and returns its pid once its card plays.
pid_t startHolder(int& output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* argv[] = {const_cast<char*>(TARVO_CARD_HOLDER), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, TARVO_CARD_HOLDER, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output = fds[0];
    return pid;
}

bool cardProcessesEnd(pid_t owner)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!runningCardProcesses(owner).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return runningCardProcesses(owner).empty();
}

TEST(JackSoundcardTest, NoServerOrPlayerOutlivesAKilledOwner)
{
    int output = -1;
    const pid_t holder = startHolder(output);
    ASSERT_GT(holder, 0);
    pollfd ready{output, POLLIN, 0};
    char line[16] = {};
    const bool started = poll(&ready, 1, 60000) == 1 && read(output, line, sizeof(line) - 1) > 0;
    close(output);
    EXPECT_EQ(std::string(line), "ready\n");
    EXPECT_FALSE(runningCardProcesses(holder).empty()) << "the holder's card should run";
    kill(holder, SIGKILL);
    int status = 0;
    reapWithin(holder, 10000, status);
    ASSERT_TRUE(started);
    EXPECT_TRUE(cardProcessesEnd(holder)) << runningCardProcesses(holder);
}

// A stand-in for jack_wait that runs script; its path.
std::string writeProbe(const std::string& script)
{
    const std::string probe = scratchFolder() + "/probe";
    std::remove(probe.c_str());
    {
        std::ofstream file(probe);
        file << "#!/bin/sh\n" << script << "\n";
    }
    EXPECT_EQ(chmod(probe.c_str(), 0700), 0);
    return probe;
}

// The wait for a starting card's server trusts what its probe answers, but
// not its time limit: jack_wait's does not hold while libjack's connect
// blocks (a server that hangs). A probe that outlives the wait is killed, so
// a starting card never outlives the test that started it and its server.
TEST(JackSoundcardTest, TheWaitForAServerIsBoundedWhateverItsProbeDoes)
{
    struct Case {
        const char* script;
        bool ready;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"exit 1", false},
        {"exec sleep 600", false}, // only the test's timeout bounds a wait that trusts it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(waitForServer("tarvo-no-server", 0.5, writeProbe(c.script)), c.ready);
    }
}

// A card that does not come up within its wait says which step did not and
// after how long, in the error its owner reports: here a player whose
// server never comes. The words are the card's own: an owner that gave up
// on the card first would say it hangs.
TEST(JackSoundcardTest, ACardThatDoesNotComeUpSaysWhichStepDidNot)
{
    const std::string server = VirtualSoundcard::kServerPrefix + std::to_string(getpid()) + "-absent";
    const VirtualSoundcard card({.serverName = server, .joinAs = "absent_player", .waitSeconds = 2.0});
    EXPECT_FALSE(card.ready());
    EXPECT_TRUE(std::regex_match(card.error(),
                                 std::regex("the virtual sound card did not come up: the player's client did not "
                                            "join: the JACK server \"" + server +
                                            "\" never answered its probe \\(jack_wait\\), after [0-9]+ s")))
        << card.error();
}

// A probe is a process of its own, whose start and connect a loaded machine
// can stretch to seconds: a starting card's server is awaited through one
// probe for the whole time left, not through short ones each killed before
// it could answer.
TEST(JackSoundcardTest, AStartingServerIsFoundByAProbeThatTakesSeconds)
{
    std::optional<JackServer> server;
    const JackServer::Settings settings{.name = VirtualSoundcard::kServerPrefix + std::to_string(getpid()) + "-slow"};
    EXPECT_TRUE(startServer(server, settings, 30.0, writeProbe(std::string("sleep 4; exec ") + kJackWait + " \"$@\"")));
}

// A watch probe running: its process and the pipe its output comes on.
struct WatchProbeRun {
    pid_t pid = -1;
    int output = -1;
};

// Starts the watch probe on server; with the server's refusal of every
// activation preloaded when refused, and with PortAudio too when library.
WatchProbeRun startWatchProbe(const std::string& server, bool refused, bool library)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    // An AddressSanitizer runtime wants to come first among the libraries;
    // here the shim does. These come before the inherited ones, so they win.
    const char* asanOptions = std::getenv("ASAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe)
    std::vector<std::string> variables{"JACK_DEFAULT_SERVER=" + server};
    if (refused)
        variables.insert(variables.end(), {std::string("LD_PRELOAD=") + ACTIVATION_REFUSAL_SHIM,
                                           "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                                               ":verify_asan_link_order=0"});
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char libraryOption[] = "--library";
    char* argv[] = {const_cast<char*>(TARVO_WATCH_PROBE), library ? libraryOption : nullptr, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, TARVO_WATCH_PROBE, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    return {pid, fds[0]};
}

// How a watch probe ended: what it said before its leave, and how the
// leave went.
struct WatchProbeEnd {
    std::string said;
    std::string leave;
    int status = -1;

    bool leftInOrder() const { return leave == "left\n" && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // Left in order; or its leave hung in libjack's close (a fault of
    // libjack's, not of what the tests ask) and the probe gave it up.
    bool leftOrGaveUp() const
    {
        return leftInOrder() || (gaveUpItsLeave() && WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    bool gaveUpItsLeave() const { return leave == "leave given up\n"; }
    std::string how() const
    {
        return "said [" + said + "], leave [" + leave + "], wait status " + std::to_string(status);
    }
};

// The probe bounds its own leave; the wait for its output and its end is
// bounded too, as a hang guard of two minutes.
WatchProbeEnd finishWatchProbe(const WatchProbeRun& run)
{
    std::string output;
    pollfd readable{run.output, POLLIN, 0};
    char chunk[64];
    ssize_t got = 0;
    const auto guard = std::chrono::steady_clock::now() + 120s;
    while (run.pid > 0 && std::chrono::steady_clock::now() < guard && poll(&readable, 1, 1000) >= 0) {
        if ((readable.revents & (POLLIN | POLLHUP)) == 0) continue;
        if ((got = read(run.output, chunk, sizeof chunk)) <= 0) break;
        output.append(chunk, static_cast<size_t>(got));
    }
    if (run.output >= 0) close(run.output);
    WatchProbeEnd end;
    if (run.pid > 0 && !reapWithin(run.pid, 10000, end.status)) {
        kill(run.pid, SIGKILL);
        output += "(the hang guard ended the probe)\n";
    }
    const size_t leaveAt = std::min(output.find("left\n"), output.find("leave given up\n"));
    end.said = output.substr(0, leaveAt);
    if (leaveAt != std::string::npos) end.leave = output.substr(leaveAt);
    return end;
}

// A server that does not activate the watch's client (one that ended while
// the client connected) leaves the watch stranded, and its client is never
// touched again: closing it would crash inside libjack. With no client to
// close, its leave never waits in libjack: it leaves in order.
TEST(JackSoundcardTest, AWatchWhoseActivationFailsIsStrandedAndNeverClosesItsClient)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    const WatchProbeEnd end = finishWatchProbe(startWatchProbe(card.serverName(), true, false));
    EXPECT_EQ(end.said, "stranded\n");
    EXPECT_TRUE(end.leftInOrder()) << end.how();
}

// libjack makes the socket a server calls a new client back on from the
// client's name and the user alone. Encoders of one user on servers of
// their own that open at the same moment must still each reach their own
// server, with their watch and with PortAudio's client. The servers run
// asynchronously: a synchronous one waits for each of the six clients in
// every cycle, which a loaded machine cannot always give in time, and
// PortAudio then asserts on its client's failed deactivation as it leaves.
// A probe whose leave hung in libjack's close gives it up, which is said
// but is no cross-talk.
TEST(JackSoundcardTest, EncodersOnTwoServersThatOpenAtOnceEachReachTheirOwn)
{
    const VirtualSoundcard first({.asynchronous = true});
    const VirtualSoundcard second({.asynchronous = true});
    ASSERT_TRUE(first.ready() && second.ready()) << first.error() << second.error();
    constexpr int kRounds = 3;
    constexpr int kEncodersPerServer = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<std::string, WatchProbeRun>> runs;
        for (int i = 0; i < kEncodersPerServer; ++i)
            for (const VirtualSoundcard* card : {&first, &second})
                runs.emplace_back(card->serverName(), startWatchProbe(card->serverName(), false, true));
        for (const auto& [server, run] : runs) {
            const WatchProbeEnd end = finishWatchProbe(run);
            EXPECT_EQ(end.said, "watching\nlibrary reached\n") << "round " << round << " on " << server;
            EXPECT_TRUE(end.leftOrGaveUp()) << end.how();
            if (end.gaveUpItsLeave()) std::printf("A probe on %s gave up its leave, held in libjack's close\n", server.c_str());
        }
    }
}

// A second client of the card's server, listening to the player, whose
// latency handler takes its time, as a crowded machine makes it: it counts
// the notices it answered and says whether it is inside one.
class SlowLatencyClient {
public:
    explicit SlowLatencyClient(const std::string& server)
    {
        jack_status_t status{};
        client_ = jack_client_open("tarvo-slow-listener", JackServerName, &status, server.c_str());
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, [](jack_nframes_t, void*) { return 0; }, nullptr);
        jack_set_latency_callback(client_, &SlowLatencyClient::latency, this);
        if (jack_activate(client_) != 0) close();
    }
    ~SlowLatencyClient() { close(); }

    bool ready() const { return client_ && port_; }
    int connect() { return jack_connect(client_, playerPort().c_str(), jack_port_name(port_)); }
    int disconnect() { return jack_disconnect(client_, playerPort().c_str(), jack_port_name(port_)); }
    int answered() const { return answered_.load(); }
    bool answering() const { return answering_.load(); }

    // Until no notice came for a while: those of earlier changes are over.
    void awaitQuiet()
    {
        int seen = -1;
        while (seen != answered() || answering()) {
            seen = answered();
            std::this_thread::sleep_for(3s);
        }
    }

private:
    static std::string playerPort() { return std::string(VirtualSoundcard::kClientName) + ":mpx"; }
    static void latency(jack_latency_callback_mode_t, void* self)
    {
        auto* client = static_cast<SlowLatencyClient*>(self);
        client->answering_.store(true);
        std::this_thread::sleep_for(100ms);
        client->answering_.store(false);
        client->answered_.fetch_add(1);
    }
    void close()
    {
        if (client_) jack_client_close(client_);
        client_ = nullptr;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<int> answered_{0};
    std::atomic<bool> answering_{false};
};

// PortAudio unregisters a stream's ports right after the stop that
// disconnected them, and libjack walks the port list unlocked while it
// answers the latency notices of that disconnection: a settled change
// returns only once every client answered them.
TEST(JackSoundcardTest, ASettledDisconnectionReturnsAfterEveryClientAnsweredItsLatencyNotices)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    setenv("JACK_DEFAULT_SERVER", card.serverName().c_str(), 1);
    {
        // The limit is only a hang guard: the server's word comes within periods.
        JackServerWatch watch({}, {}, 120s);
        ASSERT_TRUE(watch.watching());
        SlowLatencyClient listener(card.serverName());
        ASSERT_TRUE(listener.ready());
        ASSERT_EQ(listener.connect(), 0);
        listener.awaitQuiet();
        const int answeredBefore = listener.answered();
        int result = -1;
        EXPECT_TRUE(watch.settle([&] { result = listener.disconnect(); }));
        EXPECT_EQ(result, 0);
        EXPECT_GT(listener.answered(), answeredBefore);
        EXPECT_FALSE(listener.answering());
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

// A sound card's JACK client that shows up after its server: connected from
// the start, but without ports, and so no device, until it appears. It plays
// silence. (A client without a process callback would stall the synchronous
// server's cycle once a stream reads its port.)
class LateCard {
public:
    static constexpr const char* kDevice = "tarvo_late_card (JACK Audio Connection Kit)";

    explicit LateCard(const std::string& server, const char* name = "tarvo_late_card")
    {
        jack_status_t status{};
        client_ = jack_client_open(name, JackServerName, &status, server.c_str());
        if (!client_) return;
        jack_set_process_callback(client_, &LateCard::process, this);
        if (jack_activate(client_) != 0) close();
    }
    ~LateCard() { close(); }
    LateCard(const LateCard&) = delete;
    LateCard& operator=(const LateCard&) = delete;

    bool ready() const { return client_ != nullptr; }
    bool appear()
    {
        port_.store(jack_port_register(client_, "mpx", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        return port_.load() != nullptr;
    }
    // Connects the card's port to port, as a patchbay would.
    int connect(const std::string& port) { return jack_connect(client_, jack_port_name(port_.load()), port.c_str()); }
    // The ports that port is connected to.
    std::vector<std::string> connectionsOf(const std::string& port) const
    {
        std::vector<std::string> names;
        const jack_port_t* handle = jack_port_by_name(client_, port.c_str());
        const char** connections = handle ? jack_port_get_all_connections(client_, handle) : nullptr;
        for (const char** name = connections; name && *name; ++name) names.emplace_back(*name);
        jack_free(static_cast<void*>(connections));
        return names;
    }
    // The server's clock: the first frame of the cycle under way.
    jack_nframes_t now() const { return jack_last_frame_time(client_); }
    jack_nframes_t period() const { return jack_get_buffer_size(client_); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        if (jack_port_t* port = static_cast<LateCard*>(self)->port_.load()) {
            auto* buffer = static_cast<float*>(jack_port_get_buffer(port, frames));
            std::fill(buffer, buffer + frames, 0.0f);
        }
        return 0;
    }
    void close()
    {
        if (client_) jack_client_close(client_);
        client_ = nullptr;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<jack_port_t*> port_{nullptr};
};

// A stream that counts the frames it was given.
class CountingStream : public PortAudioSoundcardStream {
public:
    using PortAudioSoundcardStream::PortAudioSoundcardStream;
    // The callback uses the count: the stream stops before it goes.
    ~CountingStream() override { stop(); }
    CountingStream(const CountingStream&) = delete;
    CountingStream& operator=(const CountingStream&) = delete;

    uint64_t frames() const { return frames_.load(); }

protected:
    int audioCallback(const float* input, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                      PaStreamCallbackFlags statusFlags) override
    {
        frames_.fetch_add(frames);
        return PortAudioSoundcardStream::audioCallback(input, frames, timeInfo, statusFlags);
    }

private:
    std::atomic<uint64_t> frames_{0};
};

// The process's audio library, on the card's server.
class CardLibrary {
public:
    CardLibrary(const VirtualSoundcard& card, TarvocomInstanceConfig& config)
    {
        setenv("JACK_DEFAULT_SERVER", card.serverName().c_str(), 1);
        wrapper.start(&config);
    }
    ~CardLibrary()
    {
        wrapper.stop();
        unsetenv("JACK_DEFAULT_SERVER");
    }
    CardLibrary(const CardLibrary&) = delete;
    CardLibrary& operator=(const CardLibrary&) = delete;

    PortaudioLibrary library;
    PortaudioWrapper wrapper{library};
};

// A restart of the whole station: the card's JACK server is up when the
// stream starts (as the audio library starts), the card's own client comes
// 0 to 5 s later. The card is the first device opened: the default never
// stands in for it.
TEST(JackSoundcardTest, ARestartedStreamOpensFirstTheCardThatComesAfterItsServer)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    for (const int seconds : {0, 1, 3, 5}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        CapturedConfig captured;
        LateCard late(card.serverName());
        ASSERT_TRUE(late.ready());
        {
            CardLibrary audio(card, captured.config);
            PortAudioSoundcardStream stream(&captured.config, audio.wrapper, -1, {}, LateCard::kDevice);
            stream.start();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            ASSERT_TRUE(late.appear());
            // Only a hang guard.
            EXPECT_TRUE(captured.capture->waitFor("Successfully opened sound card", 120s))
                << linesWith(*captured.capture, "");
            stream.stop();
        }
        captured.flushLog();
        const std::string opened = linesWith(*captured.capture, "Opening input device");
        EXPECT_EQ(opened.find("Opening input device"), opened.rfind("Opening input device")) << opened;
        EXPECT_NE(opened.find("(\"tarvo_late_card\" @ JACK Audio Connection Kit)"), std::string::npos) << opened;
        EXPECT_EQ(captured.capture->count("is not present"), 0);
    }
}

// While the default stands in for a card that is not there, the look for
// the card leaves the running stream alone: every frame the server runs
// reaches it, for longer than the 15 s after which an earlier look
// re-initialised the audio library. The card, once it comes, is taken.
TEST(JackSoundcardTest, TheLookForAMissingCardLosesNoInputOfTheStandIn)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    CapturedConfig captured;
    LateCard late(card.serverName());
    ASSERT_TRUE(late.ready());
    double takenAfter = 0.0;
    {
        CardLibrary audio(card, captured.config);
        PortAudioSoundcardStream::Timing noGrace;
        noGrace.cardGraceSeconds = 0.0f;
        CountingStream stream(&captured.config, audio.wrapper, -1, noGrace, LateCard::kDevice);
        stream.start();
        ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card", 120s));
        ASSERT_EQ(captured.capture->count("stands in until it is"), 1);
        ASSERT_TRUE(eventually([&] { return stream.frames() > 0; }));
        // Read in this order, the server's frames between the readings are
        // at most those the stream was given in between, and one cycle more
        // when the stream had not yet been given the first one.
        const uint64_t streamBefore = stream.frames();
        const jack_nframes_t serverBefore = late.now();
        const jack_nframes_t watched = 20 * kRate;
        for (int i = 0; i < 1200 && static_cast<jack_nframes_t>(late.now() - serverBefore) < watched; ++i)
            std::this_thread::sleep_for(100ms);
        const jack_nframes_t ran = late.now() - serverBefore;
        const uint64_t given = stream.frames() - streamBefore;
        ASSERT_GE(ran, watched) << "the server ran too slowly to watch";
        EXPECT_LE(static_cast<int64_t>(ran) - static_cast<int64_t>(given), 2 * static_cast<int64_t>(late.period()))
            << given << " of " << ran << " frames reached the stream";
        EXPECT_EQ(captured.capture->count("Closing soundcard stream..."), 0);

        const auto appeared = std::chrono::steady_clock::now();
        ASSERT_TRUE(late.appear());
        EXPECT_TRUE(captured.capture->waitFor("(\"tarvo_late_card\" @ JACK Audio Connection Kit)", 120s));
        takenAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - appeared).count();
        stream.stop();
    }
    std::printf("the card was opened %.2f s after it appeared\n", takenAfter);
}

// A patchbay that connects another client's port to the encoder's input
// beside the card's puts the sum of both on air. Each port that joins is
// named once in the log and the error list: the server's later changes
// (another port joining) do not name it again.
TEST(JackSoundcardTest, EachOtherPortThatJoinsTheCardOnTheInputIsNamedOnce)
{
    const std::string player = std::string(VirtualSoundcard::kClientName) + ":mpx";
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    CapturedConfig captured;
    ErrorListStub errorList;
    captured.config.guiMessages.switchToForwarding(&errorList);
    LateCard first(card.serverName(), "tarvo_other_a");
    LateCard second(card.serverName(), "tarvo_other_b");
    ASSERT_TRUE(first.ready() && second.ready() && first.appear() && second.appear());
    {
        CardLibrary audio(card, captured.config);
        PortAudioSoundcardStream stream(&captured.config, audio.wrapper, -1, {},
                                        std::string(VirtualSoundcard::kClientName) + " (JACK Audio Connection Kit)");
        stream.start();
        // Only hang guards.
        ASSERT_TRUE(captured.capture->waitFor("Successfully opened sound card", 120s));
        const std::vector<std::string> input = first.connectionsOf(player);
        ASSERT_EQ(input.size(), 1u) << player << " should feed the stream's one input port";
        ASSERT_EQ(first.connect(input[0]), 0);
        EXPECT_TRUE(captured.capture->waitFor("Port \"tarvo_other_a:mpx\" also feeds this encoder's input", 120s));
        ASSERT_EQ(second.connect(input[0]), 0);
        EXPECT_TRUE(captured.capture->waitFor("Port \"tarvo_other_b:mpx\" also feeds this encoder's input", 120s));
        stream.stop();
    }
    captured.flushLog();
    const std::string line = linesWith(*captured.capture, "tarvo_other_a:mpx");
    EXPECT_EQ(captured.capture->count("tarvo_other_a:mpx"), 1) << line;
    EXPECT_NE(line.find("beside sound card \"composite_player (JACK Audio Connection Kit)\": its signal is summed"),
              std::string::npos)
        << line;
    EXPECT_EQ(captured.capture->count("was lost"), 0);
    int posted = 0;
    for (const ErrorListStub::Entry& entry : errorList.entries())
        if (entry.text.find("Port \"tarvo_other_a:mpx\" also feeds") != std::string::npos) posted += entry.count;
    EXPECT_EQ(posted, 1);
}

// An output and a duplex stream on the card server's "system" device, which
// has playback and capture ports: each opens its directions and runs.
TEST(JackSoundcardTest, OutputAndDuplexStreamsRunOnTheSystemDevice)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    CapturedConfig captured;
    int system = -1;
    {
        CardLibrary audio(card, captured.config);
        system = findDevice(audio.wrapper, SoundcardMode::Output, "system (JACK Audio Connection Kit)", captured);
        ASSERT_GE(system, 0);
        int opened = 0;
        for (const SoundcardMode mode : {SoundcardMode::Output, SoundcardMode::Duplex}) {
            SCOPED_TRACE(static_cast<int>(mode));
            CountingStream stream(&captured.config, audio.wrapper, system, {}, {}, {mode});
            stream.start();
            EXPECT_TRUE(captured.capture->waitForCount("Successfully opened sound card", ++opened, 120s));
            EXPECT_TRUE(eventually([&] { return stream.frames() > 0; }));
            stream.stop();
        }
    }
    captured.flushLog();
    const std::string device = " device #" + std::to_string(system) + " (\"system\" @ JACK Audio Connection Kit)";
    EXPECT_EQ(captured.capture->count("Opening output" + device), 2);
    EXPECT_EQ(captured.capture->count("Opening input" + device), 1);
    EXPECT_EQ(captured.capture->count("Successfully opened sound card"), 2);
    EXPECT_EQ(captured.capture->count("Failed"), 0) << linesWith(*captured.capture, "Failed");
}

TEST(JackSoundcardTest, AStoppedCardLeavesNothingRunning)
{
    VirtualSoundcard card;
    ASSERT_TRUE(card.ready()) << card.error();
    EXPECT_NE(runningCardProcesses(getpid()), "");
    card.stop();
    EXPECT_EQ(runningCardProcesses(getpid()), "");
}

} // namespace
