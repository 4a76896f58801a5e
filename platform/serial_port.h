#pragma once

#include "platform/non_copyable.h"

#include <cstddef>
#include <string>

#include <termios.h>

namespace platform {

// A serial receiver's port, read only. A numbered port ("COMn") is the
// character device /dev/ttyS{n-1}, set to 9600 baud, 8 data bits, no parity,
// one stop bit; any other device is opened by its path and must be a
// terminal. Terminals are put into raw mode (a terminal would otherwise echo
// and translate), and their settings are restored on close.
// Reads wait at most a given time and can be interrupted from another thread.
class SerialPort : NonCopyable {
public:
    struct Error {
        int code = 0;
        std::string text;
    };

    enum class ReadStatus { Data, Timeout, Interrupted, EndOfFile, Failed };

    struct ReadResult {
        ReadStatus status = ReadStatus::Timeout;
        std::size_t count = 0;
        Error error; // for Failed
    };

    SerialPort();
    ~SerialPort();

    // "COMn" for n >= 1 maps to its device; anything else is a path.
    static std::string devicePath(int portNumber, const std::string& name);

    bool open(const std::string& path, bool configureAs9600Baud8N1, Error& error);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    ReadResult read(char* buffer, std::size_t size, int timeoutMs);
    // Makes the current or the next read return Interrupted; any thread.
    void interrupt();

private:
    int fd_ = -1;
    int wakeFd_ = -1;
    bool restoreSettings_ = false;
    termios savedSettings_{};
};

} // namespace platform
