/*
 * Builds both folder names from the executable's path as text alone; whether either folder exists
 * is not checked here.
 */
#include "web/server/web_file_folders.h"

#include <filesystem>

std::vector<std::string> installedWebFolders(const std::string& executable)
{
    if (executable.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    return {(folder / "html").string(), (folder.parent_path() / "share" / "tarvocom" / "html").string()};
}
