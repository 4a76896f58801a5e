#include "app/process_shell.h"
#include "config/error_report.h"
#include "platform/crash_guard.h"
#include "platform/fp_mode.h"
#include "platform/termination_signals.h"

namespace {

// The crash report also becomes the record of the last error, marked fatal.
void keepInErrorReport(const char* report)
{
    ErrorReport::report(report, ErrorReport::Fatal);
    ErrorReport::markFatalError();
}

} // namespace

int main()
{
    platform::TerminationSignals::blockInCallingThread();
    platform::installCrashGuard("4.0.1", keepInErrorReport);
    platform::setFlushToZero(true);
    ErrorReport::reset();

    ProcessShell shell(ConfigPaths::Environment::current());
    using platform::TerminationSignals;
    TerminationSignals signals(
        [&shell](int signal) { shell.requestStop(TerminationSignals::name(signal)); },
        [&shell](int signal, int sender) { shell.ignoreSignal(TerminationSignals::name(signal), sender); });
    return shell.run();
}
