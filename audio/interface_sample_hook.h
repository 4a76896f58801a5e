#pragma once

#include "audio/sample_hook.h"

#include <memory>

class OldSamples;

// The tap that feeds one of the browser's graph histories. The history does
// the work on the audio thread without waiting, locking or allocating, and
// wakes no reader; a larger ring is prepared off that thread and only swapped
// in here.
class InterfaceSampleHook : public SampleHook {
public:
    explicit InterfaceSampleHook(std::shared_ptr<OldSamples> history);
    void onSamples(const float* samples, uint32_t count) override;

private:
    const std::shared_ptr<OldSamples> history_;
};
