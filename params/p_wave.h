#pragma once

#include "params/old_samples.h"
#include "params/param.h"
#include "platform/timed_mutex.h"

#include <atomic>
#include <mutex>

class PWave;

// What a scope display is built from besides its names.
struct WaveSpec {
    OldSamples* source = nullptr;
    PWave* link = nullptr;  // the display whose span and verdict this one follows
    float timeSpan = 0.0f;         // seconds; a negative -n means a window of n samples
    bool trigger = true;
    bool wideTriggerSearch = false;
    int32_t clientOffset = 0;      // added to every client slot before it indexes the per-client arrays
};

// A scope display of a sample history: the displayed span, the trigger
// settings and, per client, what that client has already been shown.
class PWave : public Param {
public:
    static constexpr float kTriggerSpanLimit = 0.06f;

    PWave(const ParamContext& context, int32_t id, const WaveSpec& spec, const ParamNames& names);

    // Whether the window fits the ring; raises the history's required length.
    virtual bool requestWindow(int slot, float extraSeconds, int32_t windowSamples);
    // Whether the display is drawn triggered (a still picture).
    virtual bool windowReady() const;

    // The span of the last display on the link chain.
    float timeSpan() const;
    // Zoom; true when the span changed.
    bool scaleTimeSpan(float factor);
    void setTimeSpanText(const char* text);
    // Whether the client should be sent a new picture.
    bool takeNewSamples(int slot);
    // The number of samples in the window.
    int32_t sampleCount() const;

    OldSamples* source() const { return source_; }
    PWave* link() const { return link_; }
    float ownTimeSpan() const { return timeSpan_.load(); }
    bool trigger() const { return trigger_; }
    bool wideTriggerSearch() const { return wideTriggerSearch_; }
    int32_t clientOffset() const { return clientOffset_; }
    // The graph code's lock for one display computation of a client slot.
    platform::TimedMutex* displayMutex(int slot);

    // Seconds back from the snapshot to the trigger of the client's last display (graph code).
    std::atomic<float> triggerOffset[kClientSlots] = {};
    // Set whenever the span or a client's seen span changes; the graph code reads and clears it.
    std::atomic<bool> viewChanged{true};

    // Restoring a scope halves its span, whatever the mode.
    void restore(RestoreMode) override { scaleTimeSpan(0.5f); }
    bool takeDirty(int client) override { return takeNewSamples(client); }
    const char* storageText(int32_t index, std::span<char> out) const override;
    void setFromText(int32_t, const char* text) override { setTimeSpanText(text); }
    float numericValue(int32_t) const override { return timeSpan_.load() / 1024.0f; }
    int32_t setNumericValue(int32_t index, float x) override;
    const char* valueText(std::span<char> out) const override;

protected:
    void becomeSpectrum() { overrideTypeCode(ParamTypeCode::Mpx); }

private:
    // The per-client index of a slot, or -1 outside 0..30.
    int indexOf(int slot) const;
    bool storeSpan(float span);

    OldSamples* source_;
    PWave* link_;
    std::atomic<float> timeSpan_;
    bool trigger_;
    bool wideTriggerSearch_;
    int32_t clientOffset_;
    std::atomic<int32_t> lastReadPosition_[kClientSlots];
    std::atomic<bool> newSamples_[kClientSlots] = {};
    std::atomic<float> lastSeenSpan_[kClientSlots];
    platform::TimedMutex displayMutexes_[kClientSlots];
};

// The spectrum display: a window of samples whose span no zoom changes.
class PMpx : public PWave {
public:
    static constexpr int32_t kTopFrequency = 62000;

    PMpx(const ParamContext& context, int32_t id, const WaveSpec& spec, const ParamNames& names);

    bool windowReady() const override { return trigger(); }

    // The highest frequency the spectrum shows, in Hz.
    const int32_t topFrequency = kTopFrequency;
};
