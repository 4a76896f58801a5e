#pragma once

#include <cstdint>

// Judges a card's delivery, window by window, into episodes of starvation. A
// window with less than half of the card's rate starts an episode; only
// windows with at least three quarters of it, in a row for the recovery
// time, end it. A rate that hovers around one half (a server whose cycles a
// machine short of processor time slows) is then one episode, not one a
// window. Times are the caller's clock, in nanoseconds.
class DeliveryJudge {
public:
    enum class Verdict { None, Starved, Recovered };

    DeliveryJudge(double rate, double windowSeconds, double recoverySeconds);

    // The count of frames delivered so far, read at nowNs while a stream is
    // open: a verdict once the window has lasted its time.
    Verdict observe(int64_t nowNs, uint64_t frames);
    // The stream judged is closed. Its window and any run of good windows end
    // with it: the next stream starts both afresh, also one opened at once in
    // its place, so that the time the card was away (and the time its close
    // and the next open took) never counts against the new stream.
    void endStream();
    // Nothing at all came for the watchdog's time: starvation at its worst,
    // judged at once. True when it starts an episode.
    bool starve();
    // The window that just started an episode was no starvation (the card
    // had gone): the episode never began.
    void withdraw();

private:
    void judge(double share, double seconds);

    const double rate_;
    const int64_t windowNs_;
    const double recoverySeconds_;
    bool starved_ = false;
    double recoveredSeconds_ = 0.0; // of the episode: the good windows in a row so far
    bool windowOpen_ = false;
    int64_t windowStartNs_ = 0;
    uint64_t windowFrames_ = 0;
};
