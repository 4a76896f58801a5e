#pragma once

#include "temp_folder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// A program first on PATH for the length of a test: a shell script whose
// folder is $here.
class FakeProgram {
public:
    FakeProgram(const std::string& name, const std::string& body)
        : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        const std::string script = folder_.file(name);
        TempFolder::write(script, "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n" + body);
        chmod(script.c_str(), 0755);
        setenv("PATH", (folder_.path() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeProgram() { setenv("PATH", oldPath_.c_str(), 1); }

    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    TempFolder folder_;
    std::string oldPath_;
};
