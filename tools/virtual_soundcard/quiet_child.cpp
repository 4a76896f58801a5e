#include "tools/virtual_soundcard/quiet_child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

pid_t spawnQuietChild(const std::vector<std::string>& args, int deathSignal, bool ownGroup, bool keepErrors)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid > 0 && ownGroup) setpgid(pid, pid);  // both sides, so a stop right after the start reaches the group
    if (pid != 0) return pid;
    // The child runs only async-signal-safe calls until exec.
    if (ownGroup) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, deathSignal);
    if (getppid() != parent) _exit(127);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, 0);
    dup2(quiet, 1);
    if (!keepErrors) dup2(quiet, 2);
    execv(argv[0], argv.data());
    _exit(127);
}
