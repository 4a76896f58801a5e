#pragma once

#include <atomic>

// The process's exit code, and which stop wins it. A requested stop (a
// termination signal, the menu's "Exit") ends with 0; a stop of the process's
// own keeps the code it began with, whatever comes after; a stop that could
// not save the settings ends with kSettingsNotSavedExit unless a stop of its
// own has set a code already. Any thread, any time.
class ExitPolicy {
public:
    // The audio library cannot be used again (its sound server ended, or a
    // call did not return): the program cannot use the sound card again in
    // this process, and a service manager that restarts on failure
    // (Restart=on-failure) brings it back.
    static constexpr int kAudioLibraryStuckExit = 75;
    // Another process holds the settings file, or no lock on it can be
    // taken: this one ends before it starts anything.
    static constexpr int kSettingsInUseExit = 73;
    // The stop could not save changed settings (a full disk, a read-only
    // folder); a stop of its own keeps its code.
    static constexpr int kSettingsNotSavedExit = 74;
    // The settings file is there but cannot be read (no permission, an I/O
    // error, a folder at its name), and neither can a backup of it: the
    // process ends before it runs on the defaults, and a restart would not
    // mend it (EX_CONFIG).
    static constexpr int kSettingsUnreadableExit = 78;
    // The termination signals could no longer be received: the process
    // stopped in order while it still could.
    static constexpr int kSignalsLostExit = 70;

    // A stop that was asked for; it keeps the code of a stop already under way.
    void requestStop() { stopRequested_.store(true); }
    // A stop of the process's own with its code; false (and the code is
    // kept) when a stop is already under way.
    bool beginOwnStop(int code);
    void settingsNotSaved();
    // A stop was asked for or has begun, of any kind.
    bool stopping() const { return stopRequested_.load(); }
    int code() const { return code_.load(); }

private:
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> code_{0};
};
