#pragma once

#include "web/script/reply_sink.h"

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

// Keeps every piece of a reply, in order.
struct CollectingSink : ReplySink {
    std::vector<std::string> pieces;
    void send(std::string_view bytes) override { pieces.emplace_back(bytes); }
    std::string all() const
    {
        std::string s;
        for (const auto& p : pieces) s += p;
        return s;
    }
};

// A session table of the given first client slots by id; new sessions take ids from 1000 up.
struct FakeSessions : ScriptSessions {
    std::vector<std::pair<int32_t, int32_t>> sessions;  // id, first client slot
    int created = 0;
    int lookups = 0;
    int32_t createSession() override
    {
        const int32_t id = 1000 + created++;
        sessions.emplace_back(id, 2 * created + 1);
        return id;
    }
    int32_t findSession(int32_t id) override
    {
        ++lookups;
        for (auto [sid, slot] : sessions)
            if (sid == id) return slot;
        return -1;
    }
};

// Runs a Node script with the given arguments and returns what it printed.
inline std::string runNode(const std::string& script, const std::string& argument)
{
    const std::string scriptPath = testing::TempDir() + "/tarvo_node_" + std::to_string(getpid()) + ".js";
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
    const std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
