#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

// The "Web interface" dialog: a Port and a White list field with OK and
// Cancel, shown on the desktop session by yad (a form dialog program, started
// without a shell). It runs on a thread of its own, so the icon's menu stays
// responsive while the user types; OK hands both texts to the accept action.
class WebInterfaceDialog {
public:
    using Accept = std::function<void(const std::string& port, const std::string& whitelist)>;

    // The longest text a field hands on.
    static constexpr std::size_t kMaxFieldLength = 16382;

    explicit WebInterfaceDialog(Accept accept) : accept_(std::move(accept)) {}
    // Closes a dialog still shown, without accepting it.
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
    void wait(int output);

    Accept accept_;
    std::mutex mutex_;
    pid_t child_ = -1;  // the shown dialog; guarded by mutex_, cleared when reaped
    std::thread thread_;
};
