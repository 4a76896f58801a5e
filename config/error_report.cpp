/*
 * Keeps one record whose text is guarded by a spin flag: writers try the flag once and skip their
 * update if it is taken, while text() spins until it gets it. Kind, count and the two flags are
 * atomics read without it, so they may belong to a newer report than a text fetched just before.
 */
#include "config/error_report.h"

#include <atomic>
#include <cstring>

namespace ErrorReport {
namespace {

struct Record {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    char text[kTextSize] = {};
    std::atomic<int32_t> kind{None};
    std::atomic<int32_t> count{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> fatal{false};
};

Record record;

// Runs body while holding the record, unless another writer holds it now.
template <class Body>
void tryWrite(Body&& body)
{
    if (record.busy.test_and_set(std::memory_order_acquire)) return;
    body();
    record.busy.clear(std::memory_order_release);
}

void copyText(const char* text)
{
    // At most 1023 bytes are copied, so the zero fill below writes at least the terminator.
    const std::size_t n = strnlen(text, kTextSize - 1);
    std::memcpy(record.text, text, n);
    std::memset(record.text + n, 0, kTextSize - n);
}

} // namespace

void reset()
{
    // The unknown widget count is not cleared here.
    tryWrite([] {
        std::memset(record.text, 0, kTextSize);
        record.kind = None;
        record.armed = true;
        record.fatal = false;
    });
}

void report(const char* text, Kind kind)
{
    tryWrite([&] {
        copyText(text);
        record.kind = kind;
    });
}

void reportUnknownWidget(const char* text)
{
    tryWrite([&] {
        copyText(text);
        record.kind = UnknownWidget;
        ++record.count;
    });
}

void markFatalError()
{
    // Bypasses the busy flag, so the mark is set even while another writer holds the record.
    record.kind = Fatal;
    record.fatal = true;
}

std::string text()
{
    std::string copy;
    while (record.busy.test_and_set(std::memory_order_acquire)) {
    }
    copy = record.text;
    record.busy.clear(std::memory_order_release);
    return copy;
}

Kind kind() { return static_cast<Kind>(record.kind.load()); }
int32_t count() { return record.count.load(); }
bool armed() { return record.armed.load(); }
bool fatal() { return record.fatal.load(); }

} // namespace ErrorReport
