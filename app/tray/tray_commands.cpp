#include "app/tray/tray_commands.h"

#include "platform/process_spawn.h"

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

void TrayCommands::openPage(const char* path)
{
    const pid_t child = platform::spawnProgram("xdg-open", {pageAddress(path)});
    std::lock_guard lock(childrenMutex_);
    if (child > 0) children_.push_back(child);
}
