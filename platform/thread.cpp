/*
 * Applies a name, a priority and a CPU affinity to the calling thread. A failure does not stop the
 * thread but goes as text to one process-wide reporter behind a mutex, with one flag for priority
 * and one for affinity, so each kind is told once.
 */
#include "platform/thread.h"

#include "platform/crash_guard.h"
#include "platform/error_text.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex reporterMutex;
std::function<void(const std::string&)> reporter;
std::atomic<bool> priorityFailureReported{false};
std::atomic<bool> affinityFailureReported{false};

void reportOnce(std::atomic<bool>& once, const std::string& text)
{
    std::lock_guard lock(reporterMutex);
    // The reporter is tested first, so a failure before one is installed does not use up the flag.
    if (!reporter || once.exchange(true)) return;
    // Runs with reporterMutex held: a reporter that called setThreadSettingsReporter would
    // deadlock.
    reporter(text);
}

// Maps the program's priority scale onto nice values of the calling thread.
int niceFor(int priority)
{
    // Nice values run against the scale, lower being more urgent: 2 gives -10, 1 gives -5 and -1
    // gives 5.
    if (priority >= kPriorityTimeCritical) return -15;
    if (priority <= kPriorityLowest) return 10;
    return -5 * priority;
}

void applyPriority(const ThreadSettings& s)
{
    // Linux keeps nice values per thread, so the kernel's thread id limits the change to this
    // thread.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(s.priority)) != 0) {
        reportOnce(priorityFailureReported,
                   "Cannot set priority " + std::to_string(s.priority) + " of thread " + s.name + ": " +
                       errorText(errno));
    }
}

void applyAffinity(const ThreadSettings& s)
{
    const uint32_t mask = static_cast<uint32_t>(s.affinityMask);
    // A mask with only bits above 31 set is also zero here. A mask of 5 selects CPUs 0 and 2.
    if (mask == 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu)
        if (mask & (1u << cpu)) CPU_SET(cpu, &set);
    const int rc = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (rc != 0) {
        reportOnce(affinityFailureReported,
                   "Cannot set affinity of thread " + s.name + ": " + errorText(rc));
    }
}

} // namespace

void setThreadSettingsReporter(std::function<void(const std::string&)> r)
{
    std::lock_guard lock(reporterMutex);
    reporter = std::move(r);
}

void applyToCurrentThread(const ThreadSettings& settings)
{
    // An alternate signal stack belongs to a single thread, so each thread needs this call for
    // itself.
    ensureAlternateSignalStack();
    // The kernel's limit is 16 bytes with the terminator; a longer name would be refused, not cut.
    if (!settings.name.empty()) pthread_setname_np(pthread_self(), settings.name.substr(0, 15).c_str());
    if (settings.priority != kPriorityNormal) applyPriority(settings);
    applyAffinity(settings);
}

} // namespace platform
