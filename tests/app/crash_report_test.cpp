/*
 * Checks what a crashing process prints and what the error record remembers. A fault ends its
 * process, so the first test forks: the child sends its standard error into a pipe, installs the
 * guard and faults, while the parent collects the text and the ending signal. The other tests run
 * in the test process itself, one calling the report formatter directly, the other the static
 * error record, which it resets first.
 */
#include "config/error_report.h"
#include "platform/crash_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile int* nullTarget = nullptr;
// Volatile operands are loaded at run time, so the compiler cannot fold the division away.
volatile int zero = 0;
volatile int seven = 7;

// The faults are the point here: the undefined-behaviour checker must let them happen.
__attribute__((no_sanitize("undefined"))) void readNull() { static_cast<void>(*nullTarget); }
__attribute__((no_sanitize("undefined"))) void divideByZero()
{
    volatile int quotient = seven / zero;
    static_cast<void>(quotient);
}

struct Outcome {
    std::string stderrText;
    int signal = 0;
};

// Runs the fault in a child process whose thread is named like a server
// thread, with the crash guard installed, and collects its standard error.
Outcome crashInChild(void (*fault)())
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        // Becomes the first line of the expected report; Linux allows 15 characters for a thread
        // name.
        pthread_setname_np(pthread_self(), "HTTP Worker");
        platform::installCrashGuard("4.0.1", nullptr);
        fault();
        // Reached only if the fault returns; the parent then sees signal 0 instead of SIGABRT.
        _exit(0);
    }
    // While the parent holds a write end, its read loop would never meet the end of the data.
    close(pipeEnds[1]);
    Outcome outcome;
    char buffer[4096];
    // Drained before waitpid, since a child blocked on a full pipe would never end.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) outcome.stderrText.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

TEST(CrashReport, FaultInAChildPrintsTheReportAndAborts)
{
    struct Case {
        void (*fault)();
        const char* secondLine;
    };
    const Case cases[] = {
        {readNull, R"(\(Exception 0xc0000005 at address 0x[0-9a-f]+ of /\S+, read/write=0, r/w location=0x0\))"},
        {divideByZero, R"(\(Exception 0xc0000094 at address 0x[0-9a-f]+ of /\S+\))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondLine);
        const Outcome outcome = crashInChild(c.fault);
        EXPECT_EQ(outcome.signal, SIGABRT);
        const std::regex report(std::string("HTTP Worker\n") + c.secondLine +
                                "\nOffset-info: 0x[0-9a-f]+, version 4\\.0\\.1\\.\n\n");
        EXPECT_TRUE(std::regex_search(outcome.stderrText, report)) << outcome.stderrText;
    }
}

TEST(CrashReport, ReportIsCutAt1023Characters)
{
    const std::string longName(2000, 'm');
    platform::CrashInfo info{"T", 0xC0000005u, 0x1234, longName.c_str(), true, 1, 0x10, 0x99};
    char out[1024];
    // The return value is the length written, not the length needed: 1024 bytes less the
    // terminator.
    EXPECT_EQ(platform::formatCrashReport(info, "4.0.1", out, sizeof out), 1023u);
    EXPECT_EQ(std::string(out).size(), 1023u);
    EXPECT_EQ(std::string(out).rfind("T\n(Exception 0xc0000005 at address 0x1234 of mmm", 0), 0u);
}

TEST(ErrorReportTest, RecordKeepsTheLastTextKindAndCounts)
{
    ErrorReport::reset();
    EXPECT_TRUE(ErrorReport::armed());
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::None);
    // The count is compared with this starting value, so the test does not depend on reset
    // clearing it.
    const int32_t count = ErrorReport::count();
    ErrorReport::reportUnknownWidget("HttpServer: Got unknown widget ID: 77");
    EXPECT_EQ(ErrorReport::count(), count + 1);
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::UnknownWidget);
    ErrorReport::report(std::string(1500, 'x').c_str(), ErrorReport::NotANumber);
    EXPECT_EQ(ErrorReport::text(), std::string(1023, 'x'));
    // Changes the kind but leaves the earlier text in place.
    ErrorReport::markFatalError();
    EXPECT_TRUE(ErrorReport::fatal());
    EXPECT_EQ(ErrorReport::kind(), ErrorReport::Fatal);
    EXPECT_EQ(ErrorReport::text(), std::string(1023, 'x'));
}

} // namespace
