#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What a fault handler knows of a fault, in the form the crash report prints.
struct CrashInfo {
    const char* threadName;   // the faulting thread's name
    uint32_t code;            // the exception code of the fault's kind (0xC0000005 for an access violation)
    uint64_t address;         // the faulting instruction
    const char* module;       // the file that holds it, "-\n" when unknown
    bool accessViolation;     // the two words below are meaningful
    uint64_t accessKind;      // 0 read, 1 write, 8 execute
    uint64_t accessAddress;   // the address that could not be accessed
    uint64_t referenceAddress;// a fixed location inside the formatter, to relate the addresses to the build
};

// Formats the crash report into out (cut at size - 1 characters, always
// terminated) and returns its length. Async-signal-safe.
std::size_t formatCrashReport(const CrashInfo& info, const char* version, char* out, std::size_t size);

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE and SIGILL, which run on
// an alternate signal stack (so that a stack overflow is reported too),
// format the crash report, hand it to onReport, print it on standard error
// and abort: a faulted thread is never resumed. onReport must be
// async-signal-safe; it may be null.
void installCrashGuard(const char* version, void (*onReport)(const char* report));

// Gives the calling thread its own alternate signal stack; threads started by
// startThread get one. Does nothing when the thread has one.
void ensureAlternateSignalStack();

} // namespace platform
