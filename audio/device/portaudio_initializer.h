#pragma once

#include "audio/device/portaudio_backend.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RepeatLimiter;
class TarvocomInstanceConfig;

// How the sound server PortAudio reached was found gone.
enum class ServerLoss {
    Ended,        // the watch heard it end, or found another server in its place
    WatchRefused, // it did not take the watch's client: it ended, or was too busy to take it in time
    WatchRefusedWhileRunning, // it runs, but refused the watch's client twice: no client place free, or too busy
};

// Holds one initialisation of PortAudio: building it initialises the library
// (reporting a failure) and then watches the sound server, destroying it
// terminates what it initialised and ends the watch, unless the server ended.
// Only the service thread builds and destroys them.
class PortaudioInitializer : NonCopyable {
public:
    // onServerLost, onGraphChanged: as PortaudioBackend::watchSoundServer;
    // onServerLost also hears of a server that did not take the watch, which
    // counts as ended: without the watch its end would go unheard.
    // watchShown is told of the watch connected to its server while there is
    // one (null when it goes), from just after PortAudio initialised until
    // after it is terminated: such a watch reads the server's graph without asking
    // the server or opening a client, so it may be asked on another thread
    // while this one is inside a call, until it is told null.
    // refusalReports bounds how often a server that refused PortAudio's
    // client is said, across the initialisations of a run.
    PortaudioInitializer(PortaudioBackend& backend, TarvocomInstanceConfig* config,
                         const std::function<void(ServerLoss)>& onServerLost, std::function<void()> onGraphChanged,
                         std::function<void(SoundServerWatch*)> watchShown, RepeatLimiter& refusalReports);
    ~PortaudioInitializer();

    // Runs change (a library call that alters the sound server's
    // connections) settled by the server watch, if there is one.
    void settle(const std::function<void()>& change);
    // As SoundServerWatch::hasInputDevice; empty without a watch.
    std::optional<bool> serverHasInputDevice(const std::string& label);
    // As SoundServerWatch::feedsLibrary; empty without a watch.
    std::optional<bool> serverFeedsLibrary(const std::string& label);
    // As SoundServerWatch::otherSources; empty without a watch.
    std::vector<std::string> serverOtherSources(const std::string& label);

    // Terminates what it initialised, which closes the library's client of
    // the sound server, settled by the watch (SoundServerWatch::settleLeave):
    // the watch's own close that follows then finds no departure under way.
    // The termination's error; paNoError when there was nothing to end.
    // Logs nothing: a stop may have given the termination up by the time it
    // returns, and the configuration gone with it.
    PaError terminate();
    // Says in config's log that a termination failed; nothing for paNoError.
    static void sayTerminationFailed(PortaudioBackend& backend, TarvocomInstanceConfig* config, PaError error);

    // The library and the watch are left as they are: the destructor
    // neither terminates the library nor closes the watch's client, and
    // logs nothing. Done by itself once the watch heard its server end.
    void abandon();
    // The library is left inside a call after an abort, on a server that
    // runs on: the watch's client leaves the server in order (see
    // PortaudioWrapper::leaveServerAfterAbort). Nothing when the server ended.
    void leaveServer();

private:
    void watchServerReached();
    // Says when the server the watch reaches runs but PortAudio did not reach it.
    void sayLibraryRefused();
    // How the server PortAudio reached is gone, as the new watch finds it.
    std::optional<ServerLoss> lossAtWatch() const;
    // Tells watchShown of the watch while it is connected, or of none.
    void showWatch(bool shown);

    PortaudioBackend& backend_;
    TarvocomInstanceConfig* config_;
    bool initialised_ = false;
    // Set on the server's thread when the watch hears its server end.
    std::shared_ptr<std::atomic<bool>> serverEnded_ = std::make_shared<std::atomic<bool>>(false);
    // Tells the owner of the server's end, after noting it.
    std::function<void(ServerLoss)> onServerLost_;
    std::function<void()> onGraphChanged_;
    std::function<void(SoundServerWatch*)> showWatch_;
    std::unique_ptr<SoundServerWatch> watch_;
    RepeatLimiter& refusalReports_;
};
