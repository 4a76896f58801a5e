#include "app/command_line.h"

#include "app/config_paths.h"
#include "platform/executable_path.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kUsageError = 2; // the usual exit code of a command given a wrong argument

// What the program does and where its settings and log live, on one line.
std::string usageLine()
{
    const std::string base = ConfigPaths::baseNameOf(executablePath());
    return "Usage: " + base +
           " (takes no arguments): encodes the FM composite (MPX) signal from a sound card and sends it to its "
           "receivers over UDP, operated from a browser through its web server (http://127.0.0.1:8080/ unless "
           "the settings choose another port or switch it off; the log names the address in use); settings in "
           "$XDG_CONFIG_HOME/tarvocom/" + base + ".ini (~/.config/tarvocom/ when XDG_CONFIG_HOME is unset), "
           "log files in " + base + ".log/ beside it\n";
}

} // namespace

std::optional<int> answerArguments(int argc, const char* const* argv)
{
    if (argc <= 1) return std::nullopt;
    const bool help = argc == 2 && std::string_view(argv[1]) == "--help";
    std::fputs(usageLine().c_str(), help ? stdout : stderr);
    return help ? 0 : kUsageError;
}
