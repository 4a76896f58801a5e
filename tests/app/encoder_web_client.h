#pragma once

#include "temp_folder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The running encoder's web interface as a browser session sees it, through
// curl on loopback.

// What a shell command writes to its standard output.
inline std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

inline std::string httpGet(int port, const std::string& path)
{
    // Not a browser: it names the server's own origin to act.
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    return run("curl -s -i --max-time 60 -H 'Origin: " + origin + "' '" + origin + path + "'");
}

// curl's answer to a GET, the body only; -g sends the braces of a JSON
// request as they are.
inline std::string curlGet(int port, const std::string& path)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    return run("curl -s -g --max-time 60 -H 'Origin: " + origin + "' '" + origin + path + "' 2>&1");
}

// The port that a program started with port 0 tells in its output file: the
// first number that follows the text, or 0 when none comes within the guard time.
inline int waitForPort(const std::string& outputFile, const std::string& text)
{
    const std::regex told(text + R"((\d+))");
    for (int attempt = 0; attempt < 1200; ++attempt) { // 5 minutes: a hang guard
        const std::string read = TempFolder::read(outputFile);
        std::smatch port;
        if (std::regex_search(read, port, told)) return std::stoi(port[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return 0;
}

// The encoder's web server answers once its settings are applied; the card
// and the encoder take a few seconds to come up on a busy machine.
inline std::string waitForObjectsJs(int port)
{
    std::string reply;
    for (int attempt = 0; attempt < 240 && reply.find("GUI_INDEX") == std::string::npos; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        reply = httpGet(port, "/objects.js");
    }
    return reply;
}

// The session index a widget script was made for, or "" when it has none.
inline std::string sessionOf(const std::string& script)
{
    std::smatch index;
    if (!std::regex_search(script, index, std::regex(R"re(var GUI_INDEX = "(\d+)";)re"))) return "";
    return index[1];
}

// Sets the web port's setting through the session's JSON channel; it takes
// effect only at the next start, so the run is undisturbed. The reply.
inline std::string changeWebPortSetting(int port, const std::string& session, int newPort)
{
    return httpGet(port, "/json" + session + "/%7B%22525%22:%7B%22new_value%22:%22" + std::to_string(newPort) +
                             "%22%7D%7D");
}

// A started encoder's web interface: its port and a browser session there.
struct WebSession {
    int port = 0;
    std::string session;
    bool ok() const { return port != 0 && !session.empty(); }
};

// The session of the encoder whose output file is given; not ok() when its
// web interface did not come up within the guard times.
inline WebSession openWebSession(const std::string& outputFile)
{
    WebSession web;
    web.port = waitForPort(outputFile, "the web interface is at http://127.0.0.1:");
    if (web.port != 0) web.session = sessionOf(waitForObjectsJs(web.port));
    return web;
}
