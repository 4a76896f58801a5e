#pragma once

#include "platform/aligned_new.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TarvocomInstanceConfig;

// The base of the controllers: the configuration they work on and the stream
// key made from a password.
class TarvocomController : public AlignedNew, NonCopyable {
public:
    explicit TarvocomController(TarvocomInstanceConfig* config) : config_(config) {}
    virtual ~TarvocomController() = default;

    // Derives a stream key from the password and makes it the pending key
    // text; returns the key text, or an empty text on failure. The caller
    // applies the settings afterwards.
    std::string setStreamKeyFromPassword(const char* password);

    TarvocomInstanceConfig* config() const { return config_; }

protected:
    TarvocomInstanceConfig* const config_;
};

// Switches the encoder on and off on a control thread of its own, so that
// whoever changes a setting never waits for a sound card to open or close.
// Requests are coalesced: the thread acts only when the state it reads
// differs from the one it last acted on.
class TarvocomStandaloneController : public TarvocomController {
public:
    explicit TarvocomStandaloneController(TarvocomInstanceConfig* config);
    ~TarvocomStandaloneController() override;

    virtual void enable() = 0;
    virtual void disable() = 0;

    void start();
    // Ends the control thread's loop; any thread, any number of times.
    void stop();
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
