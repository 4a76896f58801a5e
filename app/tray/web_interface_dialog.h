#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

// The "Web interface" dialog: a Port and a White list field with OK and
// Cancel, shown on the desktop session by yad (a form dialog program, started
// without a shell). Its answers are read on a thread of its own ("Dialog"), so
// the icon's menu stays responsive while the user types; OK hands both texts
// to the accept action, on that thread.
class WebInterfaceDialog {
public:
    using Accept = std::function<void(const std::string& port, const std::string& whitelist)>;

    // The longest text a field hands on.
    static constexpr std::size_t kMaxFieldLength = 16382;
    // How long a dialog asked to close (SIGTERM) may take before it is killed.
    static constexpr std::chrono::seconds kCloseWait{2};

    explicit WebInterfaceDialog(Accept accept);
    // Closes a dialog still shown, without accepting it: SIGTERM, then
    // SIGKILL when it has not ended within kCloseWait; then waits for the
    // "Dialog" thread, which may still be handling an OK given just before
    // (the accept action: an apply, a web server restart, a save).
    ~WebInterfaceDialog();

    // Shows the dialog filled with the two texts. False when none can be
    // shown: no desktop session, or no yad. While one is shown, another
    // request does nothing.
    bool show(const std::string& port, const std::string& whitelist);
    // Whether a dialog is on the screen now.
    bool shown();

    WebInterfaceDialog(const WebInterfaceDialog&) = delete;
    WebInterfaceDialog& operator=(const WebInterfaceDialog&) = delete;

private:
    void readAnswers(pid_t child, int output);
    int collectExit(pid_t child);

    Accept accept_;
    std::mutex mutex_;
    std::condition_variable ended_;
    // The shown dialog; guarded by mutex_, cleared when its exit is collected.
    // Until then its process id cannot pass to another process.
    pid_t child_ = -1;
    // Ends the reading of a dialog that is being closed (an event descriptor).
    int stopReading_ = -1;
    std::thread thread_;
};
