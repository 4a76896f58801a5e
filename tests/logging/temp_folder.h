/*
 * Gives a test its own folder on disk, lists and reads what was written there, and deletes it when
 * the object goes.
 */
#pragma once

#include "tests/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// A fresh folder below the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() : path_(makeTempFolder("tarvo-logging-")) {}
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }

    // Looks at the top level only; the set gives sorted names whatever order the directory yields.
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) out.insert(entry.path().filename());
        return out;
    }

    // A file that cannot be opened reads as an empty string.
    std::string read(const std::string& name) const
    {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};
