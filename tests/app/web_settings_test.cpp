#include "running_encoder.h"
#include "temp_folder.h"
#include "encoder_web_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// curl's answer to a GET, the body only; -g sends the braces of a JSON
// request as they are.
std::string curlGet(int port, const std::string& path)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string command = "curl -s -g --max-time 10 -H 'Origin: " + origin + "' '" + origin + path + "' 2>&1";
    std::string reply;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) reply.append(buffer, n);
        ::pclose(pipe);
    }
    return reply;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A browser request that tries to write lines of its own into the settings
// file through an adapter name (a list that keeps texts it does not know):
// after the save at stop and a start that reads the file, no setting has
// changed but the one named, and that one refused the text.
TEST(WebSettings, AValueCannotWriteLinesIntoTheSettingsFile)
{
    TempFolder home;
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    constexpr const char* kAddress = "the web interface is at http://127.0.0.1:";
    {
        RunningEncoder encoder(home);
        const int port = waitForPort(encoder.outputFile(), kAddress);
        ASSERT_NE(port, 0) << encoder.output();
        const std::string reply =
            curlGet(port, "/json-1/{\"4654\":{\"new_value\":\"eth9%0a[Orvane%20Tarvocom%20Encoder]%0a"
                          "Orvane%20Tarvocom%20IP%201=203.0.113.77%0a[\"}}");
        EXPECT_NE(reply.find("\"4654\": {"), std::string::npos) << reply;
        RunningEncoder::Clock::duration took{};
        EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
    }
    const std::vector<std::string> lines = linesOf(TempFolder::read(settings));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Orvane Tarvocom Encoder]\r"), 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find("203.0.113.77"), std::string::npos) << line;

    RunningEncoder restarted(home);
    const int port = waitForPort(restarted.outputFile(), kAddress);
    ASSERT_NE(port, 0) << restarted.output();
    const std::string reply = curlGet(port, "/json-1/{\"4318\":{},\"4654\":{}}");
    EXPECT_NE(reply.find("\"4318\": {"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("203.0.113.77"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("eth9"), std::string::npos) << reply;
}

} // namespace
