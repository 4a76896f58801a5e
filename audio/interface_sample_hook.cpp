/*
 * Hands each input block straight to the shared history's writeBlock, on the thread that delivered
 * it.
 */
#include "audio/interface_sample_hook.h"

#include "params/old_samples.h"

InterfaceSampleHook::InterfaceSampleHook(std::shared_ptr<OldSamples> history) : history_(std::move(history)) {}

void InterfaceSampleHook::onSamples(const float* samples, uint32_t count)
{
    history_->writeBlock(samples, static_cast<int32_t>(count));
}
