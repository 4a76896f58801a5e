#pragma once

#include "platform/process_spawn.h"
#include "scoped_variable.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A virtual X server (Xvfb) on a display number it picks itself, set as
// DISPLAY (with no Wayland display) for the length of a test.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        server_ = platform::spawnProgramReading(
            "Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, output_);
        if (server_ <= 0) return;
        char number[16] = {};
        if (read(output_, number, sizeof number - 1) <= 0) return;
        name_ = ":" + std::string(number, strcspn(number, "\n"));
        display_ = std::make_unique<ScopedVariable>("DISPLAY", name_.c_str());
    }
    ~VirtualDisplay()
    {
        display_.reset();
        if (output_ >= 0) close(output_);
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False when Xvfb could not be started (it comes with scripts/install-deps.sh).
    bool ok() const { return !name_.empty(); }

private:
    pid_t server_ = -1;
    int output_ = -1;
    std::string name_;
    ScopedVariable noWayland_{"WAYLAND_DISPLAY", nullptr};
    std::unique_ptr<ScopedVariable> display_;
};

// Types both answers into the "Web interface" dialog on the display, each
// over the field's text, and presses OK (Return), as a person would. The
// window is waited for (a hang guard of 60 s); true when every step ran.
inline bool answerWebInterfaceDialog(const std::string& port, const std::string& whitelist)
{
    const std::string command = "timeout 60 xdotool search --sync --onlyvisible --name '^Web interface$' windowfocus --sync "
                                "key ctrl+a type '" + port + "' && xdotool key Tab ctrl+a type '" + whitelist +
                                "' && xdotool key Return";
    return std::system(command.c_str()) == 0;
}
