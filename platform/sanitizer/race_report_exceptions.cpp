// Races of the libraries this program uses that its own code cannot mend,
// for ThreadSanitizer (linked into every program and test of that build only).

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

// Boost.Lockfree's free list reads the next index of a node that another thread
// may be reusing and relies on its tagged compare-and-swap to discard the stale
// value (boostorg/lockfree issue 78). ThreadSanitizer reports that intended
// race in every program that logs from two threads. The suppression names the
// free list's source file: a frame's file is the free list's also where the
// optimiser inlined it into the queue's push, and no other race is hidden.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:boost/lockfree/detail/freelist.hpp\n";
}

// ThreadSanitizer's own description of a report, and its calls that read one.
namespace __tsan {
struct ReportDesc;
}
extern "C" int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount,
                                      int* mopCount, int* locCount, int* mutexCount, int* threadCount,
                                      int* uniqueTidCount, void** sleepTrace, uintptr_t traceSize);
extern "C" int __tsan_get_report_mop(void* report, uintptr_t index, int* tid, void** address, int* size, int* write,
                                     int* atomic, void** trace, uintptr_t traceSize);

namespace {

enum class Frame { InLibjack, Neutral, Other };

// libjack is built without the sanitizer: only the C library calls it makes
// (a copy, a free) are seen, through the sanitizer's own frames, on threads
// that the C library starts.
Frame placeOf(void* pc)
{
    Dl_info info{};
    if (dladdr(pc, &info) == 0 || info.dli_fname == nullptr) return Frame::Other;
    if (std::strstr(info.dli_fname, "/libjack.so") != nullptr) return Frame::InLibjack;
    if (std::strstr(info.dli_fname, "/libtsan.so") != nullptr || std::strstr(info.dli_fname, "/libc.so") != nullptr)
        return Frame::Neutral;
    return Frame::Other;
}

// Whether the stack of the access is libjack's alone: a frame of libjack,
// and none of any other code but the sanitizer's and the C library's. A
// stack the sanitizer could not restore is not.
bool insideLibjack(void** trace, int frames)
{
    bool seen = false;
    for (int i = 0; i < frames && trace[i] != nullptr; ++i) {
        const Frame frame = placeOf(trace[i]);
        if (frame == Frame::Other) return false;
        seen = seen || frame == Frame::InLibjack;
    }
    return seen;
}

constexpr int kTraceFrames = 64;

} // namespace

// Called for every report the suppressions above let through; true drops it.
// A race between two of libjack's own threads (its notification thread and
// a closing client, say) has nothing of this program on either side, and no
// suppression pattern can say "every frame": a race pattern matches any one
// frame, and would hide this program's own races with libjack. Only a race
// whose every access was made by libjack alone is dropped.
namespace __tsan {
bool OnReport(const ReportDesc* report, bool suppressed);
bool OnReport(const ReportDesc* report, bool suppressed)
{
    if (suppressed) return true;
    void* const rep = const_cast<ReportDesc*>(report); // the calls below only read it
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep[1] = {};
    if (__tsan_get_report_data(rep, &description, &count, &stacks, &mops, &locations, &mutexes, &threads, &tids,
                               sleep, 1) == 0)
        return false;
    if (description == nullptr || std::strcmp(description, "data-race") != 0 || mops == 0) return false;
    for (int mop = 0; mop < mops; ++mop) {
        void* trace[kTraceFrames] = {};
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        if (__tsan_get_report_mop(rep, static_cast<uintptr_t>(mop), &tid, &address, &size, &write, &atomic, trace,
                                  kTraceFrames) == 0 ||
            !insideLibjack(trace, kTraceFrames))
            return false;
    }
    return true;
}
} // namespace __tsan
