#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "000102030405060708090a0b0c0d0e0f";
constexpr int kListenSeconds = 14;
constexpr double kBlockRate = 192000.0 / 2040.0; // 94.1 packets a second

// A UDP port nobody uses now.
int freeUdpPort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(s);
    return bound ? ntohs(address.sin_port) : 0; // port 0: the test's receiver fails visibly
}

pid_t start(const std::vector<std::string>& arguments, const std::string& output, const std::string& configHome)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!configHome.empty()) setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        freopen(output.c_str(), "w", stdout);
        freopen((output + ".err").c_str(), "w", stderr);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(EndToEnd, CompositeFromTheVirtualCardArrivesAsProtectedPacketsAtTheBlockRate)
{
    TempFolder home;
    const int port = freeUdpPort();
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, "[Orvane Tarvocom Encoder]\r\n"
                                "Orvane Tarvocom  version=4\r\n"
                                "Password protect stream=1\r\n"
                                "Stream hash key=" + std::string(kKey) + "\r\n"
                                "Number of active outputs=1\r\n"
                                "Orvane Tarvocom Enabled 0=1\r\n"
                                "Orvane Tarvocom IP 0=127.0.0.1\r\n"
                                "Orvane Tarvocom Port 0=" + std::to_string(port) + "\r\n"
                                "[Web interface]\r\nPort=0\r\n");

    const pid_t receiver = start({TEST_RECEIVER_PATH, std::to_string(port), "--key", kKey, "--seconds",
                                  std::to_string(kListenSeconds)},
                                 home.file("receiver.txt"), "");
    const pid_t card =
        start({VIRTUAL_SOUNDCARD_PATH, "--", TARVOCOM_PATH}, home.file("encoder.txt"), home.path());

    EXPECT_EQ(waitFor(receiver), 0);
    const auto stopAt = Clock::now();
    kill(card, SIGTERM);
    const int status = waitFor(card);
    const auto took = Clock::now() - stopAt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, 3s);

    const std::string received = TempFolder::read(home.file("receiver.txt"));
    const std::string log = TempFolder::read(home.file("encoder.txt"));
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(received, summary, std::regex(R"(datagrams=(\d+) rejected=(\d+) data=(\d+))")))
        << received << log;
    const int rejected = std::stoi(summary[2]);
    const int data = std::stoi(summary[3]);
    EXPECT_EQ(rejected, 0);
    // The card needs a moment to open; after that every block arrives.
    EXPECT_GT(data, kBlockRate * (kListenSeconds - 6));
    EXPECT_LT(data, kBlockRate * kListenSeconds + 5);
    EXPECT_EQ(received.find("unrecoverable"), std::string::npos);
    EXPECT_EQ(received.find("inconsistent"), std::string::npos);
    EXPECT_NE(received.find("k=64 m=4"), std::string::npos);
    EXPECT_NE(log.find("Tarvocom stopping."), std::string::npos);
    EXPECT_EQ(log.find(kKey), std::string::npos); // the key never reaches the log
    std::printf("%s", received.substr(received.rfind("datagrams=")).c_str());
}

} // namespace
