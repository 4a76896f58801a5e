/*
 * Opens a terminal device read-only and waits for its bytes with poll on two descriptors: the
 * device, and an eventfd that another thread writes to break the wait. open saves the terminal's
 * settings before it changes them and close puts them back, so the two work as a pair over fd_,
 * savedSettings_ and restoreSettings_. The eventfd lives as long as the object, not the port, so
 * an interrupt given between two reads is kept for the next one.
 */
#include "platform/serial_port.h"

#include "platform/error_text.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

SerialPort::Error errorOf(int code) { return SerialPort::Error{code, errorText(code)}; }

SerialPort::ReadResult result(SerialPort::ReadStatus status, std::size_t count = 0)
{
    SerialPort::ReadResult r;
    r.status = status;
    r.count = count;
    return r;
}

SerialPort::ReadResult failure(int code)
{
    SerialPort::ReadResult r = result(SerialPort::ReadStatus::Failed);
    r.error = errorOf(code);
    return r;
}

void setRawMode(termios& settings, bool nineSixHundred8N1)
{
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // With both at zero a read never waits for bytes in the driver; the waiting is left to poll in
    // read().
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (nineSixHundred8N1) {
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        // CSIZE covers several bits, so it must be cleared before CS8 is set, or an old size would
        // mix into the new one.
        settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
        settings.c_cflag |= CS8;
    }
}

} // namespace

SerialPort::SerialPort() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort()
{
    close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string SerialPort::devicePath(int portNumber, const std::string& name)
{
    // Port 3 gives /dev/ttyS2; for 0 or a negative number the name is used as it is.
    return portNumber >= 1 ? "/dev/ttyS" + std::to_string(portNumber - 1) : name;
}

bool SerialPort::open(const std::string& path, bool configureAs9600Baud8N1, Error& error)
{
    // An earlier port gets its settings back here, before savedSettings_ is overwritten below.
    close();
    // Non-blocking, so that a FIFO or a device that waits for a carrier cannot
    // hang the open; never the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errorOf(errno);
        return false;
    }
    // A receiver speaks through a serial port, a USB modem or a pseudo-terminal:
    // all terminals. Any other device (/dev/zero, /dev/urandom) pours out bytes
    // without end and would keep the reader busy for nothing.
    if (!isatty(fd)) {
        ::close(fd);
        error = Error{ENOTTY, "not a terminal; a GPS receiver is read from a serial port or another terminal"};
        return false;
    }
    fd_ = fd;
    if (tcgetattr(fd_, &savedSettings_) == 0) {
        termios settings = savedSettings_;
        setRawMode(settings, configureAs9600Baud8N1);
        // Only a change that succeeded is undone by close(). A failure here does not fail the
        // open.
        restoreSettings_ = tcsetattr(fd_, TCSANOW, &settings) == 0;
    }
    return true;
}

void SerialPort::close()
{
    if (fd_ < 0) return;
    // Has to come before the descriptor is closed, as tcsetattr works through it.
    if (restoreSettings_) tcsetattr(fd_, TCSANOW, &savedSettings_);
    restoreSettings_ = false;
    ::close(fd_);
    fd_ = -1;
}

void SerialPort::interrupt()
{
    const uint64_t one = 1;
    // Adds 1 to the eventfd's counter. Three calls before a read leave 3, which that read takes at
    // once, so they give one Interrupted.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

SerialPort::ReadResult SerialPort::read(char* buffer, std::size_t size, int timeoutMs)
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    // A wait cut short by a signal counts as a time-out, so it can end before timeoutMs has
    // passed.
    if (ready < 0) return errno == EINTR ? result(ReadStatus::Timeout) : failure(errno);
    // Tested before the device, so an interrupt wins over waiting data, which stays queued for the
    // next call. Reading the counter sets it back to zero; otherwise every later poll would return
    // at once.
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = ::read(wakeFd_, &count, sizeof count);
        return result(ReadStatus::Interrupted);
    }
    if (ready == 0) return result(ReadStatus::Timeout);
    // Ready without POLLIN means a hang-up or an error. Bytes left behind by a hang-up still set
    // POLLIN and are read first.
    if (!(fds[0].revents & POLLIN)) return result(ReadStatus::EndOfFile);
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return result(ReadStatus::Data, static_cast<std::size_t>(n));
    if (n == 0) return result(ReadStatus::EndOfFile);
    if (errno == EAGAIN || errno == EINTR) return result(ReadStatus::Timeout);
    // A terminal whose other side went away answers EIO.
    if (errno == EIO) return result(ReadStatus::EndOfFile);
    return failure(errno);
}

} // namespace platform
