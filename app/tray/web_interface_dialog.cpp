#include "app/tray/web_interface_dialog.h"

#include "platform/process_spawn.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Both fields and their line ends; anything beyond is read and dropped.
constexpr std::size_t kMaxOutput = 2 * (WebInterfaceDialog::kMaxFieldLength + 1);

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

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - std::min(kMaxOutput, text.size())));
    }
    return text;
}

// The two answers of an accepted form, or false.
bool parseAnswers(const std::string& text, std::string& port, std::string& whitelist)
{
    const std::size_t first = text.find('\n');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find('\n', first + 1);
    if (second == std::string::npos || second + 1 != text.size()) return false;
    port = text.substr(0, std::min(first, WebInterfaceDialog::kMaxFieldLength));
    whitelist = text.substr(first + 1, std::min(second - first - 1, WebInterfaceDialog::kMaxFieldLength));
    return true;
}

} // namespace

WebInterfaceDialog::~WebInterfaceDialog()
{
    {
        std::lock_guard lock(mutex_);
        if (child_ > 0) kill(child_, SIGTERM);
    }
    if (thread_.joinable()) thread_.join();
}

bool WebInterfaceDialog::show(const std::string& port, const std::string& whitelist)
{
    if (!desktopSession()) return false;
    std::lock_guard lock(mutex_);
    if (child_ > 0) return true;
    if (thread_.joinable()) thread_.join();  // the last dialog's thread has ended its work
    int output = -1;
    child_ = platform::spawnProgramReading("yad", formArguments(port, whitelist), output);
    if (child_ < 0) return false;
    thread_ = std::thread([this, output] { wait(output); });
    return true;
}

bool WebInterfaceDialog::shown()
{
    std::lock_guard lock(mutex_);
    return child_ > 0;
}

void WebInterfaceDialog::wait(int output)
{
    const std::string text = readAll(output);
    close(output);
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    std::string port;
    std::string whitelist;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok && parseAnswers(text, port, whitelist)) accept_(port, whitelist);
}
