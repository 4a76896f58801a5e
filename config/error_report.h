#pragma once

#include <cstdint>
#include <string>

// The process-wide record of the last error: a text of at most 1023
// characters, its kind, a counter of unknown widget ids and two flags. Any
// thread writes it, the audio callback and a crash handler included, so a
// writer never waits: when another writer holds the record at that moment,
// the newer report is dropped (the record keeps the last error either way).
namespace ErrorReport {

enum Kind : int32_t { None = 0, NotANumber = 1, UnknownWidget = 2, Fatal = 3 };

inline constexpr std::size_t kTextSize = 1024;

// The process entry's first step: text and kind cleared, armed, not fatal.
void reset();
// Copies at most 1023 characters of text and sets the kind.
void report(const char* text, Kind kind);
// report() for an unknown widget id, with the counter raised by one.
void reportUnknownWidget(const char* text);
// Kind fatal and the fatal flag set; the text stays.
void markFatalError();

std::string text();
Kind kind();
int32_t count();
bool armed();
bool fatal();

} // namespace ErrorReport
