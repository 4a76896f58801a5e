#include "app/tray/web_interface_dialog.h"

#include "platform/process_spawn.h"
#include "platform/thread.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Both fields, their line ends and yad's closing line end; anything beyond is
// read and dropped.
constexpr std::size_t kMaxOutput = 2 * (WebInterfaceDialog::kMaxFieldLength + 1) + 1;

bool desktopSession()
{
    // The process only ever reads its environment.
    const char* x11 = std::getenv("DISPLAY");             // NOLINT(concurrency-mt-unsafe)
    const char* wayland = std::getenv("WAYLAND_DISPLAY"); // NOLINT(concurrency-mt-unsafe)
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::vector<std::string> formArguments(const std::string& port, const std::string& whitelist)
{
    // A line end cannot be typed into a one-line field, so it parts the answers.
    return {"--form", "--title=Web interface", "--width=480", "--field=Port", "--field=White list",
            "--button=OK:0", "--button=Cancel:1", "--separator=\n", "--", port, whitelist};
}

// Reads fd to its end, or until stop becomes readable.
std::string readAll(int fd, int stop)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd watched[] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents != 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - std::min(kMaxOutput, text.size())));
    }
    return text;
}

// The two answers of an accepted form, or false. yad ends its output with one
// more line end after the last field's; a third answer is refused.
bool parseAnswers(const std::string& text, std::string& port, std::string& whitelist)
{
    const std::size_t first = text.find('\n');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find('\n', first + 1);
    if (second == std::string::npos) return false;
    const std::string_view rest = std::string_view(text).substr(second + 1);
    if (!rest.empty() && rest != "\n") return false;
    port = text.substr(0, std::min(first, WebInterfaceDialog::kMaxFieldLength));
    whitelist = text.substr(first + 1, std::min(second - first - 1, WebInterfaceDialog::kMaxFieldLength));
    return true;
}

} // namespace

WebInterfaceDialog::WebInterfaceDialog(Accept accept)
    : accept_(std::move(accept)), stopReading_(eventfd(0, EFD_CLOEXEC))
{
}

WebInterfaceDialog::~WebInterfaceDialog()
{
    {
        std::unique_lock lock(mutex_);
        if (child_ > 0) {
            kill(child_, SIGTERM);
            if (!ended_.wait_for(lock, kCloseWait, [this] { return child_ < 0; })) kill(child_, SIGKILL);
        }
    }
    // A program the dialog started may still hold its output open.
    const uint64_t one = 1;
    while (stopReading_ >= 0 && write(stopReading_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    if (stopReading_ >= 0) close(stopReading_);
}

bool WebInterfaceDialog::show(const std::string& port, const std::string& whitelist)
{
    if (!desktopSession()) return false;
    std::lock_guard lock(mutex_);
    if (child_ > 0) return true;
    if (thread_.joinable()) thread_.join(); // the last dialog's exit is collected; its accept may still run
    int output = -1;
    child_ = platform::spawnProgramReading("yad", formArguments(port, whitelist), output);
    if (child_ < 0) return false;
    thread_ = platform::startThread({"Dialog"}, [this, child = child_, output] { readAnswers(child, output); });
    return true;
}

bool WebInterfaceDialog::shown()
{
    std::lock_guard lock(mutex_);
    return child_ > 0;
}

void WebInterfaceDialog::readAnswers(pid_t child, int output)
{
    const std::string text = readAll(output, stopReading_);
    close(output);
    const int status = collectExit(child);
    std::string port;
    std::string whitelist;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok && parseAnswers(text, port, whitelist)) accept_(port, whitelist);
}

// Waits for the dialog's end without the mutex, which a close needs meanwhile,
// and without collecting the exit, so that the process id stays the dialog's
// while the close may still signal it; then collects it under the mutex.
int WebInterfaceDialog::collectExit(pid_t child)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    ended_.notify_all();
    return status;
}
