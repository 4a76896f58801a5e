#include "platform/last_words.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kMaxText = 400;
constexpr std::size_t kMaxLine = kMaxText + 64;

// Read by writeLastWords in any context, so plain lock-free atomics and a
// buffer published by its length.
char gText[kMaxText];
std::atomic<std::size_t> gLength{0};
std::atomic<int> gFile{-1};
// The local time's offset from UTC when the text was set: localtime_r reads
// the time zone under a lock, so the line cannot ask it at the end.
std::atomic<int64_t> gUtcOffsetSeconds{0};
std::atomic<bool> gWritten{false};

// Appends the number with at least width digits.
char* appendNumber(char* out, int64_t value, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 20);
    while (n < width) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* appendText(char* out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

// The calendar date of a day counted from 1970-01-01 (days >= 0).
void civilDate(int64_t days, int64_t& year, int64_t& month, int64_t& day)
{
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// "Y-MM-DD hh:mm:ss.mmm critical: " for now; the end of what was written.
char* appendStamp(char* out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = std::max<int64_t>(0, now.tv_sec + gUtcOffsetSeconds.load());
    int64_t year = 0, month = 0, day = 0;
    civilDate(seconds / 86400, year, month, day);
    const int64_t ofDay = seconds % 86400;
    out = appendNumber(out, year, 1);
    *out++ = '-';
    out = appendNumber(out, month, 2);
    *out++ = '-';
    out = appendNumber(out, day, 2);
    *out++ = ' ';
    out = appendNumber(out, ofDay / 3600, 2);
    *out++ = ':';
    out = appendNumber(out, ofDay / 60 % 60, 2);
    *out++ = ':';
    out = appendNumber(out, ofDay % 60, 2);
    *out++ = '.';
    out = appendNumber(out, now.tv_nsec / 1'000'000, 3);
    return appendText(out, " critical: ");
}

void writeWhole(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

} // namespace

void setLastWords(std::string_view text)
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    gUtcOffsetSeconds.store(local.tm_gmtoff);
    gLength.store(0);
    const std::size_t length = std::min(text.size(), kMaxText);
    std::copy_n(text.begin(), length, gText);
    gLength.store(length);
}

void setLastWordsFile(int fd) { gFile.store(fd); }

void dropLastWordsFile(int fd)
{
    int expected = fd;
    gFile.compare_exchange_strong(expected, -1);
}

void writeLastWords()
{
    const std::size_t length = gLength.load();
    if (length == 0 || gWritten.exchange(true)) return;
    char line[kMaxLine];
    char* end = appendStamp(line);
    end = appendText(end, {gText, length});
    *end++ = '\n';
    const auto size = static_cast<std::size_t>(end - line);
    writeWhole(STDOUT_FILENO, line, size);
    if (const int file = gFile.load(); file >= 0) writeWhole(file, line, size);
}

} // namespace platform
