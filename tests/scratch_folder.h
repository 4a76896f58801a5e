#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Makes a fresh folder "<prefix>XXXXXX" below the system's temporary folder
// and returns its path. A test that cannot have one ends at once: its files
// would otherwise land in "/".
inline std::string makeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(("Cannot make the test folder " + pattern).c_str());
        std::abort();
    }
    return pattern;
}

// A folder of the test process's own for the files it writes: made on first
// use below the system's temporary folder, removed with its content when the
// process ends. Tests running side by side never share a file name.
inline const std::string& scratchFolder()
{
    struct Folder {
        std::string path = makeTempFolder("tarvo-test-");
        Folder() = default;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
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
