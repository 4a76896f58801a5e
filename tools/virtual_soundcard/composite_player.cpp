#include "tools/virtual_soundcard/composite_player.h"

#include "tools/virtual_soundcard/server_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* kPortName = "mpx";

void ignoreJackMessage(const char*) {}
void printJackMessage(const char* message) { std::fprintf(stderr, "%s\n", message); }

// The server may still be starting: it is probed from outside first, then
// opened; a refusal after a positive probe is retried. answered: whether a
// probe ever found the server up.
jack_client_t* connectWhenUp(const std::string& server, const std::string& client, double waitSeconds,
                             jack_status_t& status, bool& answered)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(waitSeconds);
    const auto secondsLeft = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    jack_set_error_function(&ignoreJackMessage);
    // libjack writes its notes (one for each step once the server runs
    // verbose) to standard output, which carries the card's answers.
    jack_set_info_function(&printJackMessage);
    jack_client_t* handle = nullptr;
    // The exact name: a player started again while the server still holds
    // its killed predecessor waits for the name rather than take another.
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName);
    while (handle == nullptr && secondsLeft() > 0) {
        if (waitForServer(server, secondsLeft())) {
            answered = true;
            handle = jack_client_open(client.c_str(), options, &status, server.c_str());
        }
        if (handle == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    jack_set_error_function(&printJackMessage);
    return handle;
}

} // namespace

CompositePlayer::CompositePlayer(std::vector<float> samples)
    : samples_(std::move(samples))
{
}

CompositePlayer::~CompositePlayer() { close(); }

std::string CompositePlayer::open(const PlayerTarget& target, uint32_t sampleRate)
{
    if (samples_.empty()) return "the composite holds no samples";
    jack_status_t status{};
    bool answered = false;
    client_ = connectWhenUp(target.server, target.client, target.waitSeconds, status, answered);
    if (client_ == nullptr && !answered)
        return "the JACK server \"" + target.server + "\" never answered its probe (jack_wait)";
    if (client_ == nullptr)
        return "the JACK server \"" + target.server + "\" answered its probe but refused the client \"" +
               target.client + "\" (status " + std::to_string(status) + ")";
    if (jack_get_sample_rate(client_) != sampleRate) {
        const std::string serverRate = std::to_string(jack_get_sample_rate(client_));
        close();
        return "the composite is sampled at " + std::to_string(sampleRate) + " Hz, the JACK server runs at "
            + serverRate + " Hz";
    }
    port_ = jack_port_register(client_, kPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    jack_set_process_callback(client_, &CompositePlayer::onProcess, this);
    jack_set_xrun_callback(client_, &CompositePlayer::onXrun, this);
    jack_on_shutdown(client_, &CompositePlayer::onShutdown, this);
    if (port_ == nullptr || jack_activate(client_) != 0) {
        close();
        return "cannot register and activate the output port";
    }
    return {};
}

void CompositePlayer::close()
{
    if (client_ == nullptr) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
    port_ = nullptr;
}

std::string CompositePlayer::portName() const { return port_ != nullptr ? jack_port_name(port_) : ""; }

PlayerCounts CompositePlayer::counts() const
{
    PlayerCounts counts;
    counts.cycles = cycles_.load();
    counts.frames = frames_.load();
    counts.xruns = xruns_.load();
    counts.lostFrames = lostFrames_.load();
    counts.stalls = stalls_.load();
    return counts;
}

int CompositePlayer::onProcess(jack_nframes_t frames, void* self)
{
    static_cast<CompositePlayer*>(self)->play(frames);
    return 0;
}

int CompositePlayer::onXrun(void* self)
{
    static_cast<CompositePlayer*>(self)->xruns_.fetch_add(1);
    return 0;
}

void CompositePlayer::onShutdown(void* self) { static_cast<CompositePlayer*>(self)->serverGone_.store(true); }

void CompositePlayer::takeStall()
{
    const uint32_t milliseconds = stallMilliseconds_.exchange(0);
    if (milliseconds == 0) return;
    stalls_.fetch_add(1);
    const timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
}

void CompositePlayer::play(jack_nframes_t frames)
{
    takeStall();
    // A cycle that starts later than where the previous one ended ran without
    // us; like a live feed, the samples of that time are gone, not delayed.
    const jack_nframes_t cycleStart = jack_last_frame_time(client_);
    // An asynchronous server may also hand a late client the same cycle
    // twice; only a step forward is lost time.
    const auto missed = static_cast<int32_t>(cycleStart - nextCycleStart_);
    if (cycleSeen_ && missed > 0) {
        lostFrames_.fetch_add(static_cast<uint64_t>(missed));
        position_ = (position_ + static_cast<std::size_t>(missed)) % samples_.size();
    }
    cycleSeen_ = true;
    nextCycleStart_ = cycleStart + frames;

    const std::size_t firstPosition = position_;
    auto* out = static_cast<float*>(jack_port_get_buffer(port_, frames));
    for (jack_nframes_t done = 0; done < frames;) {
        const std::size_t run = std::min<std::size_t>(frames - done, samples_.size() - position_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), run, out + done);
        done += static_cast<jack_nframes_t>(run);
        position_ = (position_ + run) % samples_.size();
    }
    if (handovers_ != nullptr) handovers_->record({monotonicNow(), firstPosition, frames});
    cycles_.fetch_add(1);
    frames_.fetch_add(frames);
}
