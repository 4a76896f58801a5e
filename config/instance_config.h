#pragma once

#include "config/bit_rates.h"
#include "config/control_thread_owner.h"
#include "config/gps_stamp_status.h"
#include "config/guarded_text.h"
#include "config/status_sink.h"
#include "logging/gui_message_queue.h"
#include "logging/logger.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>
#include <memory>

class SampleHook;

// The values that applying the settings writes and the audio, codec and
// transport threads read on each pass. Each is one atomic value: a change takes
// effect when a thread next reads it.
struct StreamSettings {
    std::atomic<KilobitsPerSecond> bitrate{{320}};  // the effective bit rate
    std::atomic<BitsPerSecond> rateLimit{{0}};      // 0 = no limit
    std::atomic<int32_t> redundancyDelay{0};      // data packets per redundancy group
    std::atomic<int32_t> redundancyOverhead{0};   // redundancy packets per group
    std::atomic<int32_t> streamFormat{3};
    std::atomic<int32_t> gpsPort{-1};             // -1: device name; 1..15: COM1..COM15
    int32_t threadPriority1 = 0;                  // normal: service, device, control, send, destination
    int32_t threadPriority2 = 1;                  // above normal: demodulator, GPS reader
    int32_t threadPriority3 = 2;                  // highest: block thread, encoder workers
    std::atomic<int32_t> vbrNoiseLevel{32};
    std::atomic<int32_t> vbrMaxBitrate{0};
    std::atomic<bool> tiltEnabled{false};
    std::atomic<bool> protectStream{false};
    std::atomic<bool> gpsEnabled{false};
    std::atomic<bool> gpsResetRequest{false};
    std::atomic<bool> plusMode{false};
    std::atomic<bool> variableBitrate{false};
    std::atomic<float> tiltRc{5.0f};
    std::atomic<float> inputGain{1.0f};
    std::atomic<float> resetInterval{5.0f};       // seconds
    std::atomic<float> gpsDelay{0.0f};            // seconds
    GuardedText<32> streamKeyText;
    GuardedText<32> pendingKeyText;
    GuardedText<256> gpsDeviceName;
};

// The per-instance configuration, shared by pointer by every engine thread.
// It embeds the logger (whose writer thread it starts) and the interface
// message queue, and holds the status sink and the sample taps.
class TarvocomInstanceConfig : NonCopyable {
public:
    TarvocomInstanceConfig();
    ~TarvocomInstanceConfig();

    TarvoLogger::Logger& getLogger() { return logger; }
    std::shared_ptr<TarvocomStatus> getStatus() const { return std::atomic_load(&status); }

    StreamSettings stream;
    std::atomic<int32_t> sampleRate{192000};
    const int32_t nominalSampleRate = 192000;
    const int32_t codecSampleRate = 38400;
    int32_t logFolderLimitMiB = 4096; // read at every log rotation
    std::atomic<float> peakLevel{-2.0f};
    const float deviceWaitSeconds = 1.0f;
    const float callbackWatchdogSeconds = 5.0f;

    TarvoLogger::Logger logger;
    GuiMessageQueue guiMessages;

    std::shared_ptr<SampleHook> mpxSampleHook;   // raw input tap
    std::shared_ptr<SampleHook> waveSampleHook;  // gained input tap
    std::shared_ptr<TarvocomStatus> status;
    uint64_t affinityMask = 0;
    std::atomic<ControlThreadOwner*> controller{nullptr};

    // Published by the block thread, read by the web interface.
    std::mutex gpsStatusMutex;
    GpsStampStatus gpsStatus;
};
