/*
 * Brackets each PortAudio call with enter and leave around the stream's own callback, so that
 * retire can shut out new calls, wait for those inside and then keep the object alive.
 */
#include "audio/device/stream_callback_target.h"

#include "platform/kept_for_good.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

// How often a retirement looks whether the calls under way have left: one
// call takes a fraction of a period.
constexpr std::chrono::milliseconds kCallCheck{1};

} // namespace

StreamCallbackTarget::StreamCallbackTarget(PaStreamCallback* callback, PaStreamFinishedCallback* finished,
                                           void* userData)
    : callback_(callback), finished_(finished), userData_(userData)
{
}

bool StreamCallbackTarget::enter()
{
    // Counting before testing the flag closes the gap: in the opposite order retire could find a
    // count of 0 while a call that had just passed the test was going on to the callbacks.
    inside_.fetch_add(1);
    if (!retired_.load()) return true;
    leave();
    return false;
}

int StreamCallbackTarget::streamCallback(const void* input, void* output, unsigned long frames,
                                         const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                                         void* target)
{
    auto* self = static_cast<StreamCallbackTarget*>(target);
    if (!self->enter()) return paAbort;
    const int result = self->callback_(input, output, frames, timeInfo, statusFlags, self->userData_);
    self->leave();
    return result;
}

void StreamCallbackTarget::streamFinished(void* target)
{
    auto* self = static_cast<StreamCallbackTarget*>(target);
    if (!self->enter()) return;
    self->finished_(self->userData_);
    self->leave();
}

void StreamCallbackTarget::retire(std::unique_ptr<StreamCallbackTarget> target)
{
    if (!target) return;
    // The flag has to be set before the wait, or new calls could keep entering. A call that
    // arrives later raises the count briefly, sees the flag and leaves.
    target->retired_.store(true);
    while (target->inside_.load() > 0) std::this_thread::sleep_for(kCallCheck);
    platform::keepForGood(std::move(target));
}
