#pragma once

#include "temp_folder.h"

#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The real program with its own settings folder, its standard output in a
// file or in the write end of a pipe, its standard error in a file.
class RunningEncoder {
public:
    using Clock = std::chrono::steady_clock;

    // sessionBus: the program sees the test's session bus; otherwise none.
    // name: the output files are <name>.txt and <name>.err in home.
    // launcher: a command that runs the program, given as its last argument.
    explicit RunningEncoder(const TempFolder& home, bool sessionBus = false, int stdoutFd = -1,
                            const std::string& name = "stdout", std::vector<std::string> launcher = {})
        : output_(home.file(name + ".txt")), errors_(home.file(name + ".err"))
    {
        TempFolder::write(output_, "");
        launcher.emplace_back(TARVOCOM_PATH);
        std::vector<char*> arguments;
        for (std::string& argument : launcher) arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
            setenv("TARVOCOM_ANY_FREE_WEB_PORT", "1", 1); // never the default port 8080
            if (!sessionBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("INVOCATION_ID"); // page openers start directly, as outside a service manager
            if (stdoutFd >= 0) {
                dup2(stdoutFd, STDOUT_FILENO);
            } else {
                freopen(output_.c_str(), "w", stdout);
            }
            freopen(errors_.c_str(), "w", stderr);
            execvp(arguments[0], arguments.data());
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
        for (int i = 0; i < 12000; ++i) { // two minutes: only a guard against a start that hangs
            if (output().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string output() const { return TempFolder::read(output_); }
    std::string errors() const { return TempFolder::read(errors_); }
    const std::string& outputFile() const { return output_; }
    pid_t pid() const { return pid_; }

    // Sends the signal; returns the exit status and how long the end took.
    int stopWith(int signal, Clock::duration& took)
    {
        kill(pid_, signal);
        return waitForEnd(took);
    }
    // -1 when the process has not ended after two minutes: a hang guard only.
    int waitForEnd(Clock::duration& took)
    {
        const auto start = Clock::now();
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() - start > std::chrono::seconds(120)) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        took = Clock::now() - start;
        ended_ = true;
        // A crash or a sanitizer's abort says why only on standard error, in
        // a folder that goes with the test: shown here, beside the failure.
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
            std::fprintf(stderr, "The encoder ended by signal %d; its standard error:\n%s\n", WTERMSIG(status),
                         errors().c_str());
        return status;
    }

    // Everything in the program's log files (the log folder beside the settings file).
    static std::string logText(const TempFolder& home)
    {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(home.file("tarvocom/tarvocom.log"), ignored))
            text += TempFolder::read(entry.path());
        return text;
    }
    static bool waitForLog(const TempFolder& home, const std::string& part)
    {
        for (int i = 0; i < 3000; ++i) {
            if (logText(home).find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string output_;
    std::string errors_;
    pid_t pid_ = -1;
    bool ended_ = false;
};
