#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A folder of the test process's own for the files it writes: made on first
// use below the system's temporary folder, removed with its content when the
// process ends. Tests running side by side never share a file name.
inline const std::string& scratchFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
    };
    static const Folder folder;
    return folder.path;
}

// A path for name inside the scratch folder.
inline std::string scratchPath(const std::string& name)
{
    return scratchFolder() + "/" + name;
}
