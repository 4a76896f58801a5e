#include "app/command_line.h"
#include "app/process_shell.h"
#include "config/error_report.h"
#include "platform/crash_guard.h"
#include "platform/descriptor_limit.h"
#include "platform/fp_mode.h"
#include "platform/termination_signals.h"

#include <cstdlib>
#include <optional>

namespace {

// The crash report also becomes the record of the last error, marked fatal.
void keepInErrorReport(const char* report)
{
    ErrorReport::report(report, ErrorReport::Fatal);
    ErrorReport::markFatalError();
}

} // namespace

int main(int argc, char** argv)
{
    // First, before any thread exists, so that every thread inherits the
    // mask. A termination signal that comes before this line ends the
    // process by its default action: from exec until here the dynamic
    // loader maps the libraries and runs their initialisers, which takes
    // 5-10 ms on an idle machine, 10-30 ms in a sanitizer build, and longer
    // the busier the machine, with no bound (tenths of a second at loads of
    // 50 and above). That loses nothing, since nothing is locked, read or
    // written yet, and a service manager counts a SIGTERM death as a clean
    // stop. Once the first line is printed, every signal is taken.
    platform::TerminationSignals::blockInCallingThread();
    if (const std::optional<int> answered = answerArguments(argc, argv)) return *answered;
    platform::installCrashGuard("4.0.1", keepInErrorReport);
    platform::setFlushToZero(true);
    // The web server keeps its connections within this limit.
    platform::raiseDescriptorLimit();
    ErrorReport::reset();

    // Set by test runs that start several encoders side by side.
    const bool anyFreeWebPort = std::getenv("TARVOCOM_ANY_FREE_WEB_PORT") != nullptr; // NOLINT(concurrency-mt-unsafe)
    ProcessShell shell(ConfigPaths::Environment::current(), anyFreeWebPort);
    using platform::TerminationSignals;
    TerminationSignals signals(
        [&shell](int signal) { shell.requestStop(TerminationSignals::name(signal)); },
        [&shell](int signal, int sender) { shell.ignoreSignal(TerminationSignals::name(signal), sender); },
        [&shell](int error) { shell.stopForLostSignals(error); });
    return shell.run();
}
