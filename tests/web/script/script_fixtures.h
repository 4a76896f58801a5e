#pragma once

#include "tests/scratch_folder.h"
#include "web/script/reply_sink.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Keeps every piece of a reply, in order; `stop` stands for the server's stop request.
struct CollectingSink : ReplySink {
    std::vector<std::string> pieces;
    bool stop = false;
    void send(std::string_view bytes) override { pieces.emplace_back(bytes); }
    bool stopRequested() const override { return stop; }
    std::string all() const
    {
        std::string s;
        for (const auto& p : pieces) s += p;
        return s;
    }
};

// Runs a Node script with the given arguments and returns what it printed.
inline std::string runNode(const std::string& script, const std::string& argument)
{
    const std::string scriptPath = scratchPath("node_script.js");
    std::ofstream(scriptPath) << script;
    const std::string command = std::string(NODE_EXECUTABLE) + " " + scriptPath + " " + argument + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
        pclose(p);
    }
    return out;
}

inline std::string writeTempFile(const std::string& name, const std::string& bytes)
{
    std::string path = scratchPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
