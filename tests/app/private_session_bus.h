#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A private session bus for the test: a dbus-daemon of its own, ended by its id.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", nullptr);
            _exit(127);
        }
        close(out[1]);
        char buffer[512];
        std::string text;
        for (ssize_t n; text.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        close(out[0]);
        address_ = text.substr(0, text.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSessionBus()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT); // a paused bus takes its end only when it runs
        waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return !address_.empty(); }
    // A bus that answers nothing while paused, as a stuck desktop session's.
    void pause(bool paused)
    {
        if (pid_ > 0) kill(pid_, paused ? SIGSTOP : SIGCONT);
    }

private:
    pid_t pid_ = -1;
    std::string address_;
};
