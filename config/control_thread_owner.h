#pragma once

// The controller as the engine threads see it: a sound-card stream that gives
// up for good ends the controller's control thread through it, so that no
// further on/off request restarts the failed card.
class ControlThreadOwner {
public:
    // Ends the control thread's loop; any thread, any number of times.
    virtual void stop() = 0;

protected:
    ~ControlThreadOwner() = default;
};
