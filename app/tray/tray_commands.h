#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// One entry of the icon's menu; a separator has id 0 and no label.
struct TrayMenuItem {
    int32_t id;
    const char* label;
};

inline constexpr int32_t kTrayOpenWebInterface = 30977;
inline constexpr int32_t kTrayExit = 30978;
inline constexpr int32_t kTrayConfigureWebInterface = 30979;
inline constexpr int32_t kTrayAbout = 30980;
inline constexpr int32_t kTrayViewLogFiles = 30981;

inline constexpr TrayMenuItem kTrayMenu[] = {
    {kTrayOpenWebInterface, "Open web interface"},
    {kTrayConfigureWebInterface, "Configure web interface"},
    {kTrayViewLogFiles, "View log files"},
    {0, ""},
    {kTrayAbout, "About Tarvocom"},
    {0, ""},
    {kTrayExit, "Exit"},
};

inline constexpr const char* kTrayToolTip = "TRVC 4.0.1";

// What the icon's menu and a click do. The pages open in the default browser
// through xdg-open, started without a shell (under a service manager, in a
// scope of its own: see openPage); the address is built from the port number
// alone.
class TrayCommands {
public:
    struct Actions {
        std::function<int32_t()> webPort;
        // Shows the "Web interface" dialog, whose OK applies the port and
        // whitelist, restarts the web server and saves the settings.
        std::function<void()> configureWebInterface;
        std::function<void()> exit;
        // The web server could not listen yet and retries; may be empty.
        std::function<bool()> webWaitingToListen;
    };

    explicit TrayCommands(Actions actions) : actions_(std::move(actions)) {}
    ~TrayCommands();

    // A menu command by its id; an unknown id does nothing.
    void run(int32_t command);
    // A click on the icon.
    void activate() { run(kTrayOpenWebInterface); }
    // Collects the exit of every page opener that has ended, so that none
    // stays a zombie; the icon calls it on each pass of its thread.
    void reapEndedPrograms();

    // "http://127.0.0.1:<port><path>".
    std::string pageAddress(const char* path) const;
    // Where the interface is, for the log when no icon can show it.
    std::string webInterfaceNote() const;

private:
    void openPage(const char* path);

    Actions actions_;
    std::mutex childrenMutex_;
    std::vector<pid_t> children_;
};
