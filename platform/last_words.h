#pragma once

#include <string_view>

namespace platform {

// The one line a process leaves when it is ended at once, past its logger
// (the end after an abort, by the exit_group system call): written to
// standard output and to the log file in use, stamped as a log line is
// ("Y-MM-DD hh:mm:ss.mmm critical: <text>", local time).
//
// setLastWords and the file's registration are for normal code;
// writeLastWords is async-signal-safe and takes no lock.
void setLastWords(std::string_view text);
// The log file now open for writing; the line also goes there.
void setLastWordsFile(int fd);
// Called before that file is closed: the line no longer goes to fd.
void dropLastWordsFile(int fd);
// Writes the line, once in the process's life; nothing when none was set.
void writeLastWords();

} // namespace platform
