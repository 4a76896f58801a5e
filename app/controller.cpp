/*
 * Carries on/off requests to a thread of their own: requestEnabledState() stores the wanted state
 * and releases the semaphore, and controlThread() wakes, reads the latest state and calls enable()
 * or disable() when it has changed.
 */
#include "app/controller.h"

#include "config/instance_config.h"
#include "platform/thread.h"

TarvocomStandaloneController::TarvocomStandaloneController(TarvocomInstanceConfig* config)
    : TarvocomController(config)
{
    config->controller = this;
}

TarvocomStandaloneController::~TarvocomStandaloneController()
{
    stop();
    join();
    config_->controller = nullptr;
}

void TarvocomStandaloneController::start()
{
    running_ = true;
    thread_ = platform::startThread({"Control", config_->stream.threadPriority1, config_->affinityMask},
                                    [this] { controlThread(); });
}

void TarvocomStandaloneController::stop()
{
    // The exchange lets one stop() per start() release the semaphore, which wakes a thread blocked
    // in take() to find running_ false.
    if (running_.exchange(false)) enableSemaphore_.release(1);
}

void TarvocomStandaloneController::join()
{
    if (thread_.joinable()) thread_.join();
}

void TarvocomStandaloneController::requestEnabledState(bool on)
{
    requestedEnabled_.exchange(on);
    enableSemaphore_.release(1);
}

void TarvocomStandaloneController::controlThread()
{
    bool last = false;
    while (running_) {
        enableSemaphore_.take();
        if (!running_) break;
        // Requests on, off, on made before the first wake give one enable(): the two later wakes
        // read on again and change nothing.
        const bool requested = requestedEnabled_.load();
        if (requested && !last) enable();
        else if (!requested && last) disable();
        last = requested;
    }
}
