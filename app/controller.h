#pragma once

#include "config/control_thread_owner.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <atomic>
#include <cstdint>
#include <thread>

class TarvocomInstanceConfig;

// The base of the controllers: the configuration they work on.
class TarvocomController : public AlignedNew, NonCopyable {
public:
    explicit TarvocomController(TarvocomInstanceConfig* config) : config_(config) {}
    virtual ~TarvocomController() = default;

    TarvocomInstanceConfig* config() const { return config_; }

protected:
    TarvocomInstanceConfig* const config_;
};

// Switches the encoder on and off on a control thread of its own, so that
// whoever changes a setting never waits for a sound card to open or close.
// Requests are coalesced: the thread acts only when the state it reads
// differs from the one it last acted on.
class TarvocomStandaloneController : public TarvocomController, public ControlThreadOwner {
public:
    explicit TarvocomStandaloneController(TarvocomInstanceConfig* config);
    ~TarvocomStandaloneController() override;

    // 1: a sound card that still fails after its open attempts is given up
    // and ends the control thread; 0 (from the start): it is retried for ever.
    virtual void setSoundcardFailureMode(int32_t mode) = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;

    void start();
    void stop() final;
    // Joins the control thread; a second call does nothing.
    void join();

    // The on/off request: stored, then the control thread is woken.
    void requestEnabledState(bool on);

private:
    void controlThread();

    std::atomic<bool> requestedEnabled_{false};
    Semaphore enableSemaphore_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};
