/*
 * Ties a scratch directory to an object's lifetime, while the static helpers take full paths and
 * touch no object, so they also work on files outside it.
 */
#pragma once

#include "tests/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

// A fresh folder below the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() : path_(makeTempFolder("tarvo-app-")) {}
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program from a destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    static void write(const std::string& path, const std::string& text)
    {
        // Replaces earlier content; the temporary stream closes at the semicolon, so the bytes are
        // there for the next reader.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // Whether a regular file in folder holds exactly text, under any name.
    static bool anyFileHolds(const std::string& folder, const std::string& text)
    {
        // Looks at the folder's direct entries only, not at subfolders.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && read(entry.path()) == text) return true;
        return false;
    }
    static unsigned mode(const std::string& path)
    {
        struct stat s {};
        stat(path.c_str(), &s);
        // The mask drops the file type and the sticky bit: 01600 gives 0600.
        return s.st_mode & 0777;
    }

private:
    std::string path_;
};
