#include "platform/process_spawn.h"

#include "platform/descriptor_limit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Everything the child needs, prepared before the fork: between fork and
// exec the child of a process with other threads may only make
// async-signal-safe calls (another thread may have held the heap's lock).
struct ChildStart {
    std::vector<std::string> paths; // where to look for the program, in PATH order
    std::vector<char*> argv;
    int output = -1;                // standard output's pipe end, or -1 to keep it
    bool limitDescriptors = false;
    rlimit limit{};
    int reportEnd = -1;             // close-on-exec: the failed exec's errno goes here
};

// The places execvp would try, in its order.
std::vector<std::string> programPaths(const std::string& program)
{
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): the process never sets it
    const std::string_view folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        paths.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
        start = end + 1;
    }
    return paths;
}

[[noreturn]] void runChild(const ChildStart& start)
{
    // A blocked signal and an ignored one survive exec: the program starts
    // with every signal at its default and none blocked, whatever this
    // process does for itself. Handlers go first, so that none of this
    // process's runs in the child once the mask is open.
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (start.limitDescriptors && ::setrlimit(RLIMIT_NOFILE, &start.limit) != 0) error = errno;
    if (error == 0 && start.output >= 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(start.output, STDOUT_FILENO) < 0) error = errno;
        // Where the three standard descriptors were open, the one opened
        // above is a further one the program would otherwise keep.
        if (input > STDERR_FILENO) ::close(input);
    }
    if (error == 0) {
        error = ENOENT;
        for (const std::string& path : start.paths) {
            ::execve(path.c_str(), start.argv.data(), environ);
            // As execvp: a program found but not runnable is the error told.
            if (errno != ENOENT && errno != ENOTDIR) error = errno;
        }
    }
    [[maybe_unused]] const ssize_t written = ::write(start.reportEnd, &error, sizeof error);
    ::_exit(127);
}

// The child's errno when its exec failed, 0 once the exec has happened.
int execResult(int reportEnd)
{
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(reportEnd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// posix_spawn cannot set a limit in the child, and setting it in this process
// around the spawn would lower it for the web server's listener meanwhile:
// the child sets its own between fork and exec.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int output)
{
    ChildStart start;
    start.paths = programPaths(program);
    start.argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) start.argv.push_back(const_cast<char*>(argument.c_str()));
    start.argv.push_back(nullptr);
    start.output = output;
    start.limitDescriptors = limitBeforeRaise(start.limit);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    start.reportEnd = report[1];
    const pid_t pid = ::fork();
    if (pid == 0) runChild(start);
    const int forkError = errno;
    ::close(report[1]);
    const int error = pid < 0 ? forkError : execResult(report[0]);
    ::close(report[0]);
    if (error == 0) return pid;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    errno = error;
    return -1;
}

} // namespace

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    return spawn(program, arguments, -1);
}

pid_t spawnProgramReading(const std::string& program, const std::vector<std::string>& arguments, int& output)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(program, arguments, ends[1]);
    const int error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        errno = error;
        return -1;
    }
    output = ends[0];
    return pid;
}

void reapEndedChildren(std::vector<pid_t>& children)
{
    std::erase_if(children, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

} // namespace platform
