#include "running_encoder.h"
#include "temp_folder.h"
#include "encoder_web_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The HTTP status curl gets for the start page when it connects from source.
std::string statusFrom(const std::string& source, int port)
{
    return run("curl -s -o /dev/null -w '%{http_code}' --max-time 60 --interface " + source + " http://127.0.0.1:" +
               std::to_string(port) + "/ 2>&1");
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

// A whitelist written with a tab and a stray control character: the tab
// separates two entries, the entry with the escape character is ignored with
// a warning, no other address gets in, and the save at the stop writes the
// entries as read.
TEST(WebSettings, AWhitelistWithATabAndAnEscapeAdmitsOnlyItsGoodEntries)
{
    TempFolder home;
    mkdir(home.file("tarvocom").c_str(), 0700);
    const std::string settings = home.file("tarvocom/tarvocom.ini");
    TempFolder::write(settings, "[Web interface]\r\nWhitelist=127.0.0.4\t127.0.0.5\x1b\r\n");
    {
        RunningEncoder encoder(home);
        const int port = waitForPort(encoder.outputFile(), "the web interface is at http://127.0.0.1:");
        ASSERT_NE(port, 0) << encoder.output();
        EXPECT_EQ(statusFrom("127.0.0.4", port), "200");
        EXPECT_EQ(statusFrom("127.0.0.5", port), "403");
        EXPECT_EQ(statusFrom("127.0.0.2", port), "403");
        EXPECT_NE(encoder.output().find("Web interface whitelist entry \"127.0.0.5?\" is ignored"), std::string::npos)
            << encoder.output();
        // A change, so that the stop saves.
        EXPECT_NE(curlGet(port, "/json-1/{\"542\":{\"new_value\":\"2\"}}").find("\"542\": {"), std::string::npos);
        RunningEncoder::Clock::duration took{};
        EXPECT_EQ(encoder.stopWith(SIGTERM, took), 0);
    }
    EXPECT_NE(TempFolder::read(settings).find("\r\nWhitelist=127.0.0.4 127.0.0.5?\r\n"), std::string::npos)
        << TempFolder::read(settings);
}

} // namespace
