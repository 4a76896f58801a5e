#include "app/tray/tray_commands.h"

#include "platform/process_spawn.h"

#include <cstdlib>
#include <fmt/format.h>

namespace {

struct PageCommand {
    int32_t id;
    const char* path;
};
constexpr PageCommand kPages[] = {
    {kTrayOpenWebInterface, "/"},
    {kTrayViewLogFiles, "/log/"},
    {kTrayAbout, "/files/AboutTarvocomEncoder.html"},
};

} // namespace

TrayCommands::~TrayCommands() { reapEndedPrograms(); }

void TrayCommands::reapEndedPrograms()
{
    std::lock_guard lock(childrenMutex_);
    platform::reapEndedChildren(children_);
}

std::string TrayCommands::pageAddress(const char* path) const
{
    return fmt::format("http://127.0.0.1:{}{}", actions_.webPort(), path);
}

std::string TrayCommands::webInterfaceNote() const
{
    if (actions_.webWaitingToListen && actions_.webWaitingToListen())
        return fmt::format("the web interface is not listening yet at {}; it will retry", pageAddress("/"));
    return fmt::format("the web interface is at {}", pageAddress("/"));
}

void TrayCommands::run(int32_t command)
{
    for (const PageCommand& page : kPages) {
        if (page.id == command) {
            openPage(page.path);
            return;
        }
    }
    if (command == kTrayConfigureWebInterface) actions_.configureWebInterface();
    else if (command == kTrayExit) actions_.exit();
}

// A browser that the opener starts belongs to the opener's control group.
// Under a service manager (systemd gives the programs it starts
// INVOCATION_ID) that is the encoder's unit, whose every stop and restart
// would end the browser too: the opener runs in a scope of its own in the
// user's service manager instead, as the same process (systemd-run execs
// it), so its exit is collected as before.
void TrayCommands::openPage(const char* path)
{
    const std::string address = pageAddress(path);
    const char* unit = std::getenv("INVOCATION_ID"); // NOLINT(concurrency-mt-unsafe): the process only reads it
    pid_t child = -1;
    if (unit && *unit)
        child = platform::spawnProgram("systemd-run",
                                       {"--user", "--scope", "--quiet", "--collect", "--", "xdg-open", address});
    if (child < 0) child = platform::spawnProgram("xdg-open", {address});
    std::lock_guard lock(childrenMutex_);
    if (child > 0) children_.push_back(child);
}
