#include "platform/crash_guard.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

// The exception codes that the report shows for each fault signal; the report's
// readers know these codes, so a Linux fault is named the same way.
struct FaultKind {
    int signal;
    uint32_t code;
};
constexpr FaultKind kFaultKinds[] = {
    {SIGSEGV, 0xC0000005u}, // access violation
    {SIGBUS, 0xC0000005u},  // access violation (unmapped page of a mapped file, misaligned access)
    {SIGFPE, 0xC0000094u},  // integer division by zero
    {SIGILL, 0xC000001Du},  // illegal instruction
};

constexpr std::size_t kReportSize = 1024;
constexpr std::size_t kAlternateStackSize = 64 * 1024;

const char* gVersion = "";
void (*gOnReport)(const char*) = nullptr;
std::atomic_flag gReporting = ATOMIC_FLAG_INIT;

// The calling thread's alternate signal stack, given back to the system before
// its memory is freed when the thread ends.
struct AlternateStack {
    std::unique_ptr<char[]> memory;
    ~AlternateStack()
    {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
};
thread_local AlternateStack alternateStack;

uint32_t codeOf(int signal)
{
    for (const FaultKind& kind : kFaultKinds)
        if (kind.signal == signal) return kind.code;
    return 0;
}

void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The file that holds the address. The executable itself is named as it was
// started, so its full path comes from the system instead.
const char* moduleOf(uint64_t address)
{
    static char executable[512];
    Dl_info module{};
    // The address arrives as a number in the crash record.
    void* const where = reinterpret_cast<void*>(address); // NOLINT(performance-no-int-to-ptr)
    if (dladdr(where, &module) == 0 || !module.dli_fname || !*module.dli_fname)
        return "-\n";
    if (module.dli_fname[0] == '/') return module.dli_fname;
    const ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (n <= 0) return module.dli_fname;
    executable[n] = 0;
    return executable;
}

CrashInfo describe(int signal, const siginfo_t* info, const ucontext_t* context, char* threadName,
                   std::size_t nameSize)
{
    CrashInfo crash{};
    if (pthread_getname_np(pthread_self(), threadName, nameSize) != 0) threadName[0] = 0;
    crash.threadName = threadName;
    crash.code = codeOf(signal);
#if defined(__x86_64__)
    crash.address = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
    // Bit 1 of the page-fault error code: the access was a write.
    crash.accessKind = (context->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#else
    (void)context;
    crash.address = reinterpret_cast<uint64_t>(info->si_addr);
#endif
    crash.accessViolation = crash.code == 0xC0000005u;
    crash.accessAddress = reinterpret_cast<uint64_t>(info->si_addr);
    if (crash.accessViolation && crash.accessAddress == crash.address) crash.accessKind = 8; // execute
    crash.module = moduleOf(crash.address);
    crash.referenceAddress = reinterpret_cast<uint64_t>(&formatCrashReport);
    return crash;
}

void onFault(int signal, siginfo_t* info, void* context)
{
    // A second fault (in another thread, or inside this handler) waits for the
    // first report to end the process.
    if (gReporting.test_and_set()) {
        for (;;) pause();
    }
    char threadName[32];
    const CrashInfo crash =
        describe(signal, info, static_cast<const ucontext_t*>(context), threadName, sizeof threadName);
    char report[kReportSize];
    const std::size_t length = formatCrashReport(crash, gVersion, report, sizeof report);
    if (gOnReport) gOnReport(report);
    writeAll(STDERR_FILENO, report, length);
    writeAll(STDERR_FILENO, "\n", 1);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace

std::size_t formatCrashReport(const CrashInfo& info, const char* version, char* out, std::size_t size)
{
    int n;
    if (info.accessViolation) {
        n = std::snprintf(out, size,
                          "%s\n(Exception 0x%x at address 0x%llx of %s, read/write=%lld, r/w location=0x%llx)\n"
                          "Offset-info: 0x%llx, version %s.\n",
                          info.threadName, info.code, static_cast<unsigned long long>(info.address), info.module,
                          static_cast<long long>(info.accessKind),
                          static_cast<unsigned long long>(info.accessAddress),
                          static_cast<unsigned long long>(info.referenceAddress), version);
    } else {
        n = std::snprintf(out, size, "%s\n(Exception 0x%x at address 0x%llx of %s)\nOffset-info: 0x%llx, version %s.\n",
                          info.threadName, info.code, static_cast<unsigned long long>(info.address), info.module,
                          static_cast<unsigned long long>(info.referenceAddress), version);
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

void ensureAlternateSignalStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    alternateStack.memory = std::make_unique<char[]>(kAlternateStackSize);
    stack_t alternate{};
    alternate.ss_sp = alternateStack.memory.get();
    alternate.ss_size = kAlternateStackSize;
    sigaltstack(&alternate, nullptr);
}

void installCrashGuard(const char* version, void (*onReport)(const char* report))
{
    gVersion = version;
    gOnReport = onReport;
    ensureAlternateSignalStack();
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const FaultKind& kind : kFaultKinds) sigaction(kind.signal, &action, nullptr);
}

} // namespace platform
