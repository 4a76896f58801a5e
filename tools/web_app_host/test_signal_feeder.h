#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class OldSamples;

// Stands in for the sound card: writes a composite-like test signal (a tone
// that sweeps slowly, the 19 kHz pilot and a 57 kHz carrier) into the graph
// histories in blocks of 10 ms, paced by the clock, from its own thread.
class TestSignalFeeder {
public:
    static constexpr float kRate = 192000.0f;

    TestSignalFeeder(OldSamples& wave, OldSamples& mpx);
    ~TestSignalFeeder();
    TestSignalFeeder(const TestSignalFeeder&) = delete;
    TestSignalFeeder& operator=(const TestSignalFeeder&) = delete;

private:
    void run();

    OldSamples& wave_;
    OldSamples& mpx_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
