#pragma once

#include "audio/device/portaudio_backend.h"
#include "audio/device/portaudio_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The limits of a wrapper whose test makes a call hang: the hung call is
// given up after the give-up limit, and every other call must answer within
// it, under a sanitizer on a loaded machine too.
inline constexpr PortaudioCallLimits kHangLimits{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)};

// A scripted PortAudio: a table of input devices on one host API (a device can
// be added, seen after the next initialisation), opens that fail a given
// number of times, calls that hang until released, a slow device count, and
// started streams that call the callback from their own thread every few
// milliseconds, whatever it answers, until stopped or told to go quiet.
class FakePortaudio : public PortaudioBackend {
public:
    explicit FakePortaudio(int devices = 2) : FakePortaudio(numberedNames(devices)) {}
    // Devices with these names.
    explicit FakePortaudio(const std::vector<std::string>& names) : names_(names.begin(), names.end())
    {
        hostApi_.type = paJACK;
        hostApi_.name = "JACK Audio Connection Kit";
        readDeviceTable();
    }
    ~FakePortaudio() override
    {
        releaseHangs();
        endCallbacks();
    }

    // A device that appears at the next initialisation (a card plugged in late).
    void plugIn(const std::string& name)
    {
        std::lock_guard lock(tableMutex_);
        names_.push_back(name);
    }
    // The device's client leaves the sound server, or comes back; the
    // device table of the last initialisation keeps listing it.
    void setAway(const std::string& name, bool away)
    {
        std::lock_guard lock(tableMutex_);
        if (away) away_.insert(name);
        else away_.erase(name);
    }
    // A client with ports that the sound server has but PortAudio does not
    // list (the server refused PortAudio's client), or has no longer.
    void setOnServerOnly(const std::string& name, bool there)
    {
        std::lock_guard lock(tableMutex_);
        if (there) serverOnly_.insert(name);
        else serverOnly_.erase(name);
    }
    // Every device is gone from the next initialisation on.
    void unplugAll()
    {
        std::lock_guard lock(tableMutex_);
        names_.clear();
    }

    // Which calls hang until releaseHangs().
    std::atomic<bool> hangStops{false};
    std::atomic<bool> hangOpens{false};
    std::atomic<bool> hangCounts{false};
    std::atomic<bool> hangInitializations{false};
    std::atomic<bool> hangTerminations{false};
    std::atomic<bool> hangWatchCloses{false};
    // The watch's question whether a device is there, asked on the thread
    // that initialised the library (as a JACK client's connect may hang); on
    // any other thread it is answered.
    std::atomic<bool> hangServerQuestions{false};
    std::atomic<int> hanging{0}; // calls inside a hang now
    void releaseHangs()
    {
        std::lock_guard lock(hangMutex_);
        hangStops = false;
        hangOpens = false;
        hangCounts = false;
        hangInitializations = false;
        hangTerminations = false;
        hangWatchCloses = false;
        hangServerQuestions = false;
        hangReleased_.notify_all();
    }

    static std::vector<std::string> numberedNames(int devices)
    {
        std::vector<std::string> names;
        for (int i = 0; i < devices; ++i) names.push_back("device " + std::to_string(i));
        return names;
    }

    std::atomic<int> failingOpens{0};      // opens that fail before one succeeds; -1: all fail
    std::atomic<PaError> initializeResult{paNoError};
    std::atomic<int> initializations{0};
    std::atomic<int> terminations{0};
    std::atomic<int> opens{0};
    std::atomic<int> lastOpenedDevice{-1};
    // The latency asked for each direction of the last open; -1 for a direction not opened.
    std::atomic<double> lastInputLatency{-1.0};
    std::atomic<double> lastOutputLatency{-1.0};
    // Set: the watch answers whether a device is there from the names that
    // the next initialisation lists, as a sound server does; clear: it cannot tell.
    std::atomic<bool> serverTells{false};
    // Set: the server runs no cycle (stopped, or hung itself): the watch's
    // mark of its cycles stands still; otherwise it moves at every look.
    std::atomic<bool> serverStill{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<int> serverQuestions{0};
    std::atomic<int> cardFeeds{-1}; // the watch's answer: 1 yes, 0 no, -1 it cannot tell
    std::atomic<int> feedQuestions{0};
    std::atomic<int> callbacks{0};
    std::atomic<int> lastCallbackResult{paContinue};
    std::atomic<int> finishedCalls{0};
    std::atomic<int> closes{0};
    std::atomic<int> settledStops{0}; // stops that ran settled by the watch
    std::atomic<int> statusRepeats{1}; // blocks that carry each statusFlags
    std::atomic<int> formatQueries{0};
    std::atomic<int> slowCountMs{0}; // how long the next device count takes
    // The sound server ends while PortAudio initialises: a watch that
    // connects afterwards finds none.
    std::atomic<bool> loseServerAtInitialize{false};
    // PortAudio aborts inside its initialisation, as its JACK host does on a
    // server that ended between its calls.
    std::atomic<bool> abortAtInitialize{false};
    std::atomic<bool> abortAtOpen{false}; // the same inside a stream's open
    // The sound server ends inside a stream's open, heard by the watch.
    std::atomic<bool> loseServerAtOpen{false};
    // The same when the watch is asked whether the card feeds the library,
    // as libjack may on its server's failure: the server runs on.
    std::atomic<bool> abortAtFeedQuestion{false};
    // The watch finds no server, yet PortAudio reaches one.
    std::atomic<bool> watchMisses{false};
    // The watch finds a server without PortAudio's client: another server of
    // the same name came after the one PortAudio reached ended.
    std::atomic<bool> watchMissesLibrary{false};
    // The watch's client connects while its server ends, which never tells
    // it of that end (its activation fails).
    std::atomic<bool> watchStranded{false};
    // With watchMisses: the server refused the watch while it runs.
    std::atomic<bool> watchRefusedWhileRunning{false};
    // PortAudio finds a sound server at its initialisation.
    std::atomic<bool> reachesServer{true};
    // Watches that exist now, and how many existed at the last initialisation and termination.
    std::atomic<int> openWatches{0};
    std::atomic<int> watchesAtInitialize{-1};
    std::atomic<int> watchesAtTerminate{-1};
    std::atomic<PaStreamCallbackFlags> statusFlags{0}; // reported with the next block, then cleared
    // Blocks whose output buffer the callback filled, and the largest sample it left in one.
    std::atomic<int> playedBlocks{0};
    std::atomic<float> playedPeak{0.0f};
    std::atomic<PaError> closeResult{paNoError};       // the stream is closed all the same
    std::atomic<PaError> finishedCallbackResult{paNoError}; // on an error the callback is not registered

    // Stops the callbacks of a started stream without PortAudio noticing.
    void mute() { muted_ = true; }
    // The host API of every device, before the wrapper starts.
    void useHostApi(PaHostApiTypeId type, const char* name)
    {
        hostApi_.type = type;
        hostApi_.name = name;
    }
    // The frames of each block, and the pause after each: a sound server
    // held up by a hung client gives a block now and then.
    std::atomic<int> blockFrames{1024};
    std::atomic<int> blockPauseMs{5};
    // Set: streams start muted, as on a sound server that runs no cycle.
    std::atomic<bool> silentServer{false};

    PaError initialize() override
    {
        ++initializations;
        initializingThread_ = std::this_thread::get_id();
        if (hangInitializations.load()) hangWhile(hangInitializations);
        watchesAtInitialize = openWatches.load();
        readDeviceTable();
        if (loseServerAtInitialize.load()) {
            loseServer();
            watchMisses = true;
        }
        if (abortAtInitialize.load()) std::abort();
        return initializeResult.load();
    }
    PaError terminate() override
    {
        ++terminations;
        watchesAtTerminate = openWatches.load();
        hangWhile(hangTerminations);
        return paNoError;
    }
    PaDeviceIndex deviceCount() override
    {
        hangWhile(hangCounts);
        std::this_thread::sleep_for(std::chrono::milliseconds(slowCountMs.exchange(0)));
        return static_cast<PaDeviceIndex>(devices_.size());
    }
    const PaDeviceInfo* deviceInfo(PaDeviceIndex device) override
    {
        return device >= 0 && device < static_cast<PaDeviceIndex>(devices_.size()) ? &devices_[device] : nullptr;
    }
    const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi) override { return hostApi == 0 ? &hostApi_ : nullptr; }
    PaDeviceIndex defaultInputDevice() override { return devices_.empty() ? paNoDevice : 0; }
    PaDeviceIndex defaultOutputDevice() override { return paNoDevice; }
    PaError isFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double sampleRate) override
    {
        ++formatQueries;
        return sampleRate == 192000.0 ? paFormatIsSupported : paInvalidSampleRate;
    }
    PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output, double,
                       unsigned long, PaStreamFlags, PaStreamCallback* callback, void* userData) override
    {
        lastInputLatency = input ? input->suggestedLatency : -1.0;
        lastOutputLatency = output ? output->suggestedLatency : -1.0;
        ++opens;
        // An open connects the card's ports to the stream again, as PortAudio's JACK host does.
        if (cardFeeds.load() == 0) cardFeeds = 1;
        if (loseServerAtOpen.load()) loseServer();
        if (abortAtOpen.load()) std::abort();
        hangWhile(hangOpens);
        const int failing = failingOpens.load();
        if (failing != 0) {
            if (failing > 0) failingOpens = failing - 1;
            return paDeviceUnavailable;
        }
        lastOpenedDevice = (input ? input : output)->device;
        withInput_ = input != nullptr;
        withOutput_ = output != nullptr;
        callback_ = callback;
        finished_ = nullptr;
        userData_ = userData;
        *stream = this;
        return paNoError;
    }
    PaError setStreamFinishedCallback(PaStream*, PaStreamFinishedCallback* callback) override
    {
        const PaError result = finishedCallbackResult.load();
        if (result == paNoError) finished_ = callback;
        return result;
    }
    PaError startStream(PaStream*) override
    {
        delivering_ = true;
        muted_ = silentServer.load();
        callbackThread_ = std::thread([this] {
            std::vector<float> block(blockFrames.load(), 0.25f);
            std::vector<float> played(block.size());
            while (delivering_.load()) {
                if (!muted_.load()) {
                    PaStreamCallbackFlags flags = statusFlags.load();
                    if (flags != 0 && ++statusBlocks_ >= statusRepeats.load()) {
                        statusFlags = 0;
                        statusBlocks_ = 0;
                    }
                    // The output buffer holds what it held before: not silence.
                    std::fill(played.begin(), played.end(), 1.0f);
                    lastCallbackResult = callback_(withInput_ ? block.data() : nullptr,
                                                   withOutput_ ? played.data() : nullptr, block.size(), nullptr,
                                                   flags, userData_);
                    if (withOutput_) notePlayed(played);
                    ++callbacks;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(blockPauseMs.load()));
            }
        });
        return paNoError;
    }
    PaError stopStream(PaStream*) override
    {
        if (settling_) ++settledStops;
        hangWhile(hangStops);
        endCallbacks();
        if (finished_) {
            ++finishedCalls;
            finished_(userData_);
        }
        return paNoError;
    }
    PaError closeStream(PaStream*) override
    {
        ++closes;
        hangWhile(hangStops);
        endCallbacks();
        return closeResult.load();
    }
    const char* errorText(PaError error) override { return error == paNoError ? "Success" : "Fake failure"; }

    // The watch of the latest initialisation; loseServer() ends its server,
    // setCardFeeds() tells of a change of its ports or connections.
    std::unique_ptr<SoundServerWatch> watchSoundServer(std::function<void()> onLost,
                                                       std::function<void()> onGraphChanged) override
    {
        auto watch = std::make_unique<Watch>(*this);
        std::lock_guard lock(watchMutex_);
        onServerLost_ = std::move(onLost);
        onGraphChanged_ = std::move(onGraphChanged);
        return watch;
    }
    bool reachesSoundServer() override { return reachesServer.load(); }
    void loseServer()
    {
        std::lock_guard lock(watchMutex_);
        if (onServerLost_) onServerLost_();
    }
    // The server's answer whether the opened card feeds the library's
    // client (none: it cannot tell), given after a change of the server's
    // ports or connections.
    void setCardFeeds(std::optional<bool> feeds)
    {
        cardFeeds = feeds ? (*feeds ? 1 : 0) : -1;
        std::lock_guard lock(watchMutex_);
        if (onGraphChanged_) onGraphChanged_();
    }

private:
    class Watch : public SoundServerWatch {
    public:
        explicit Watch(FakePortaudio& fake) : fake_(fake) { ++fake_.openWatches; }
        ~Watch() override
        {
            fake_.hangWhile(fake_.hangWatchCloses);
            --fake_.openWatches;
            std::lock_guard lock(fake_.watchMutex_);
            fake_.onServerLost_ = nullptr;
            fake_.onGraphChanged_ = nullptr;
        }

        bool watching() const override { return !fake_.watchMisses.load() && !stranded(); }
        bool stranded() const override { return fake_.watchStranded.load(); }
        bool refusedWhileRunning() const override { return fake_.watchRefusedWhileRunning.load(); }
        bool watchesLibrary() const override { return !fake_.watchMissesLibrary.load(); }
        std::optional<uint64_t> cycleMark() const override
        {
            return fake_.serverStill.load() ? fake_.cycles.load() : ++fake_.cycles;
        }

        bool settle(const std::function<void()>& change) override
        {
            fake_.settling_ = true;
            change();
            fake_.settling_ = false;
            return true;
        }

        std::optional<bool> feedsLibrary(const std::string& /*label*/) override
        {
            ++fake_.feedQuestions;
            if (fake_.abortAtFeedQuestion.load()) std::abort();
            const int feeds = fake_.cardFeeds.load();
            if (feeds < 0) return std::nullopt;
            return feeds == 1;
        }

        std::optional<bool> hasInputDevice(const std::string& label) override
        {
            if (fake_.hangServerQuestions.load() && std::this_thread::get_id() == fake_.initializingThread_.load())
                fake_.hangWhile(fake_.hangServerQuestions);
            ++fake_.serverQuestions;
            if (!fake_.serverTells.load()) return std::nullopt;
            std::lock_guard lock(fake_.tableMutex_);
            for (const std::string& name : fake_.names_)
                if (name + " (JACK Audio Connection Kit)" == label && fake_.away_.count(name) == 0) return true;
            for (const std::string& name : fake_.serverOnly_)
                if (name + " (JACK Audio Connection Kit)" == label) return true;
            return false;
        }

    private:
        FakePortaudio& fake_;
    };

    void readDeviceTable()
    {
        std::lock_guard lock(tableMutex_);
        devices_.clear();
        for (const std::string& name : names_) {
            PaDeviceInfo info{};
            info.name = name.c_str();
            info.maxInputChannels = 2;
            info.defaultHighInputLatency = 0.02;
            info.defaultHighOutputLatency = 0.04;
            info.defaultSampleRate = 192000.0;
            devices_.push_back(info);
        }
    }
    void hangWhile(const std::atomic<bool>& flag)
    {
        std::unique_lock lock(hangMutex_);
        ++hanging;
        hangReleased_.wait(lock, [&] { return !flag.load(); });
        --hanging;
    }
    void notePlayed(const std::vector<float>& played)
    {
        float peak = playedPeak.load();
        for (const float sample : played) peak = std::max(peak, std::abs(sample));
        playedPeak = peak;
        ++playedBlocks;
    }
    void endCallbacks()
    {
        delivering_ = false;
        if (callbackThread_.joinable()) callbackThread_.join();
    }

    PaHostApiInfo hostApi_{};
    std::mutex tableMutex_;
    std::mutex watchMutex_;
    std::function<void()> onServerLost_;
    std::function<void()> onGraphChanged_;
    std::mutex hangMutex_;
    std::condition_variable hangReleased_;
    int statusBlocks_ = 0; // callback thread
    std::deque<std::string> names_; // a deque: added names leave the earlier ones in place
    std::set<std::string> away_;    // listed, but gone from the sound server
    std::set<std::string> serverOnly_; // on the sound server, but not listed
    std::vector<PaDeviceInfo> devices_;
    PaStreamCallback* callback_ = nullptr;
    PaStreamFinishedCallback* finished_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<bool> delivering_{false};
    bool withInput_ = true;  // the last stream opened: written before its callback thread starts
    bool withOutput_ = false;
    std::atomic<bool> muted_{false};
    std::atomic<bool> settling_{false};
    std::atomic<std::thread::id> initializingThread_;
    std::thread callbackThread_;
};
