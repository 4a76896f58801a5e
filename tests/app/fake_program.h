#pragma once

#include "scoped_variable.h"
#include "temp_folder.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A folder first on PATH for the length of a test.
class FolderOnPath {
public:
    FolderOnPath() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", (folder_.path() + ":" + oldPath_).c_str(), 1);
    }
    ~FolderOnPath() { setenv("PATH", oldPath_.c_str(), 1); }
    FolderOnPath(const FolderOnPath&) = delete;
    FolderOnPath& operator=(const FolderOnPath&) = delete;

    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    TempFolder folder_;
    std::string oldPath_;
};

// A program first on PATH for the length of a test: a shell script whose
// folder is $here.
class FakeProgram : public FolderOnPath {
public:
    FakeProgram(const std::string& name, const std::string& body)
    {
        const std::string script = file(name);
        TempFolder::write(script, "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n" + body);
        chmod(script.c_str(), 0755);
    }
};

#ifdef CHILD_PROBE_PATH
// The child probe, a real binary, first on PATH under each of the names: it
// adds the signal state it started with to report(), and the one started as
// stayingName stays, ignoring SIGTERM, until it is killed.
class ProbePrograms : public FolderOnPath {
public:
    explicit ProbePrograms(std::initializer_list<const char*> names, const char* stayingName = "")
        : stay_("CHILD_PROBE_STAY", stayingName)
    {
        for (const char* name : names) symlink(CHILD_PROBE_PATH, file(name).c_str());
    }
    std::string report() const { return TempFolder::read(file("report")); }

private:
    ScopedVariable report_{"CHILD_PROBE_REPORT", file("report").c_str()};
    ScopedVariable stay_;
};
#endif
