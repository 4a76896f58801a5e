#pragma once

#include "audio/device/portaudio_backend.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted PortAudio: a table of input devices on one host API, opens that
// fail a given number of times, and started streams that call the callback
// from their own thread every few milliseconds until stopped or told to go quiet.
class FakePortaudio : public PortaudioBackend {
public:
    explicit FakePortaudio(int devices = 2) : FakePortaudio(numberedNames(devices)) {}
    // Devices with these names.
    explicit FakePortaudio(std::vector<std::string> names) : names_(std::move(names))
    {
        hostApi_.type = paJACK;
        hostApi_.name = "JACK Audio Connection Kit";
        for (std::size_t i = 0; i < names_.size(); ++i) {
            PaDeviceInfo info{};
            info.maxInputChannels = 2;
            info.defaultHighInputLatency = 0.02;
            info.defaultSampleRate = 192000.0;
            devices_.push_back(info);
        }
        for (size_t i = 0; i < devices_.size(); ++i) devices_[i].name = names_[i].c_str();
    }
    ~FakePortaudio() override { endCallbacks(); }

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
    std::atomic<int> callbacks{0};
    std::atomic<int> finishedCalls{0};
    std::atomic<int> formatQueries{0};
    std::atomic<PaStreamCallbackFlags> statusFlags{0}; // reported with the next block, then cleared
    std::atomic<PaError> closeResult{paNoError};       // the stream is closed all the same
    std::atomic<PaError> finishedCallbackResult{paNoError}; // on an error the callback is not registered

    // Stops the callbacks of a started stream without PortAudio noticing.
    void mute() { muted_ = true; }

    PaError initialize() override
    {
        ++initializations;
        return initializeResult.load();
    }
    PaError terminate() override
    {
        ++terminations;
        return paNoError;
    }
    PaDeviceIndex deviceCount() override { return static_cast<PaDeviceIndex>(devices_.size()); }
    const PaDeviceInfo* deviceInfo(PaDeviceIndex device) override
    {
        return device >= 0 && device < deviceCount() ? &devices_[device] : nullptr;
    }
    const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi) override { return hostApi == 0 ? &hostApi_ : nullptr; }
    PaDeviceIndex defaultInputDevice() override { return devices_.empty() ? paNoDevice : 0; }
    PaDeviceIndex defaultOutputDevice() override { return paNoDevice; }
    PaError isFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double sampleRate) override
    {
        ++formatQueries;
        return sampleRate == 192000.0 ? paFormatIsSupported : paInvalidSampleRate;
    }
    PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters*, double,
                       unsigned long, PaStreamFlags, PaStreamCallback* callback, void* userData) override
    {
        ++opens;
        const int failing = failingOpens.load();
        if (failing != 0) {
            if (failing > 0) failingOpens = failing - 1;
            return paDeviceUnavailable;
        }
        lastOpenedDevice = input->device;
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
        muted_ = false;
        callbackThread_ = std::thread([this] {
            std::vector<float> block(1024, 0.25f);
            while (delivering_.load()) {
                if (!muted_.load()) {
                    callback_(block.data(), nullptr, block.size(), nullptr, statusFlags.exchange(0), userData_);
                    ++callbacks;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return paNoError;
    }
    PaError stopStream(PaStream*) override
    {
        endCallbacks();
        if (finished_) {
            ++finishedCalls;
            finished_(userData_);
        }
        return paNoError;
    }
    PaError closeStream(PaStream*) override
    {
        endCallbacks();
        return closeResult.load();
    }
    const char* errorText(PaError error) override { return error == paNoError ? "Success" : "Fake failure"; }

private:
    void endCallbacks()
    {
        delivering_ = false;
        if (callbackThread_.joinable()) callbackThread_.join();
    }

    PaHostApiInfo hostApi_{};
    std::vector<std::string> names_;
    std::vector<PaDeviceInfo> devices_;
    PaStreamCallback* callback_ = nullptr;
    PaStreamFinishedCallback* finished_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<bool> delivering_{false};
    std::atomic<bool> muted_{false};
    std::thread callbackThread_;
};
