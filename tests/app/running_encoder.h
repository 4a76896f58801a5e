#pragma once

#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The real program with its own settings folder, its standard output in a file.
class RunningEncoder {
public:
    using Clock = std::chrono::steady_clock;

    // sessionBus: the program sees the test's session bus; otherwise none.
    explicit RunningEncoder(const TempFolder& home, bool sessionBus = false) : output_(home.file("stdout.txt"))
    {
        TempFolder::write(output_, "");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
            if (!sessionBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
            freopen(output_.c_str(), "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(TARVOCOM_PATH, "tarvocom", nullptr);
            _exit(127);
        }
    }
    ~RunningEncoder()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool waitForOutput(const std::string& part) const
    {
        for (int i = 0; i < 3000; ++i) {
            if (output().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string output() const { return TempFolder::read(output_); }
    pid_t pid() const { return pid_; }

    // Sends the signal; returns the exit status and how long the end took.
    int stopWith(int signal, Clock::duration& took)
    {
        kill(pid_, signal);
        return waitForEnd(took);
    }
    int waitForEnd(Clock::duration& took)
    {
        const auto start = Clock::now();
        int status = 0;
        waitpid(pid_, &status, 0);
        took = Clock::now() - start;
        ended_ = true;
        return status;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
};
