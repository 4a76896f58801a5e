// Stands in for a program the encoder starts (its dialog, its page opener),
// as a real binary: a shell would reset its signal state at its start.
// Appends the blocked and the ignored signals it started with (the "SigBlk:"
// and "SigIgn:" lines of /proc/self/status) to the file that
// CHILD_PROBE_REPORT names, then ends with code 0. Started under the name that
// CHILD_PROBE_STAY holds, it stays instead, ignoring SIGTERM as a hung
// program would, until it is killed.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

int main(int, char** argv)
{
    // One thread only reads its environment.
    const char* report = std::getenv("CHILD_PROBE_REPORT");    // NOLINT(concurrency-mt-unsafe)
    const char* stayingName = std::getenv("CHILD_PROBE_STAY"); // NOLINT(concurrency-mt-unsafe)
    if (report == nullptr) return 2;
    const std::string_view path(argv[0]);
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const bool stay = stayingName != nullptr && name == stayingName;

    std::ifstream status("/proc/self/status");
    std::string lines;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) lines += line + "\n";
    // SIGTERM is ignored before the report is written: a reader that sees it
    // may close the program at once.
    if (stay) std::signal(SIGTERM, SIG_IGN);
    std::ofstream(report, std::ios::app) << lines << std::flush;
    if (!stay) return 0;
    for (;;) pause();
}
