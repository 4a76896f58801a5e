#include "app/config_paths.h"

#include "app/settings_file_io.h"

#include "platform/error_text.h"
#include "platform/executable_path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kRedirectKey = "UserPath=";
constexpr std::size_t kRedirectReadLimit = 520;
constexpr std::size_t kShortestRedirect = 11; // the key and at least two characters

std::string environmentText(const char* name)
{
    // The process only ever reads its environment.
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe)
    return value ? value : "";
}

// Creates the folder and any missing folder above it, readable by the owner
// only; existing folders keep their mode.
void makeFolder(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
}

// The home folder the user database gives the account the process runs as.
std::string accountHomeFolder()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return "";
    return found->pw_dir;
}

std::string workingFolder()
{
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? path : ".";
}

std::string settingsFolder(const ConfigPaths::Environment& environment)
{
    if (!environment.configHome.empty()) return environment.configHome + "/tarvocom";
    if (!environment.home.empty()) return environment.home + "/.config/tarvocom";
    if (!environment.accountHome.empty()) return environment.accountHome + "/.config/tarvocom";
    return "";
}

std::string fallbackNoteFor(const ConfigPaths::Environment& environment, const std::string& folder)
{
    if (!environment.configHome.empty() || !environment.home.empty()) return "";
    if (!folder.empty())
        return "Neither XDG_CONFIG_HOME nor HOME is set; settings and logs go to " + folder +
               ", below the account's home folder";
    return "Neither XDG_CONFIG_HOME nor HOME is set and the account has no home folder; settings and logs go to "
           "the working folder " + workingFolder();
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

std::string cut(std::string text)
{
    if (text.size() > ConfigPaths::kMaxPath) text.resize(ConfigPaths::kMaxPath);
    return text;
}

} // namespace

ConfigPaths::Environment ConfigPaths::Environment::current()
{
    return {environmentText("XDG_CONFIG_HOME"), environmentText("HOME"), ::executablePath(), "/etc/tarvocom",
            accountHomeFolder(), environmentText("XDG_RUNTIME_DIR")};
}

std::string ConfigPaths::baseNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? kDefaultBaseName : name;
}

void ConfigPaths::locate(const Environment& environment)
{
    baseName_ = baseNameOf(environment.executablePath);
    const std::string folder = settingsFolder(environment);
    if (!folder.empty()) makeFolder(folder);
    fallbackNote_ = fallbackNoteFor(environment, folder);
    userSettingsFile_ = appendInstanceFile(inFolder(folder, baseName_));
    commonSettingsFile_ = appendInstanceFile(inFolder(environment.commonFolder, baseName_));
    applyRedirect();
    logPath_ = userSettingsFile_;
    if (logPath_.size() >= 3) logPath_.replace(logPath_.size() - 3, 3, "log");
}

std::string ConfigPaths::appendInstanceFile(const std::string& path) const
{
    std::string file = path;
    if (instanceIndex_ > 0) {
        file += ".instances";
        mkdir(file.c_str(), 0700);
        char name[32];
        std::snprintf(name, sizeof name, "/instance_%03d", static_cast<int>(instanceIndex_ + 1));
        file += name;
    }
    return cut(file + ".ini");
}

// The common file may hold one line "UserPath=<path>" that moves the settings
// file. Only control characters are trimmed from its end: a path may end in
// any UTF-8 character. Only a file that is not there moves nothing; one that
// is no regular file (a FIFO is never waited on) cannot be read. A file in
// the system's folder may be a link, which is followed.
void ConfigPaths::applyRedirect()
{
    redirectProblem_.clear();
    const SettingsFileIo::FileBytes bytes =
        SettingsFileIo::readRegular(commonSettingsFile_, {.limit = kRedirectReadLimit, .followLink = true});
    if (bytes.missing()) return;
    if (!bytes.text) {
        redirectProblem_ = unreadableRedirect(bytes.error);
        return;
    }
    std::string text = *bytes.text;
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 32) text.pop_back();
    if (text.size() < kShortestRedirect || text.rfind(kRedirectKey, 0) != 0) return;
    const std::string target = cut(text.substr(std::char_traits<char>::length(kRedirectKey)));
    if (target != userSettingsFile_) userSettingsFile_ = target;
}

std::string ConfigPaths::unreadableRedirect(int error) const
{
    const std::string why =
        error == ENODEV ? "as it is no regular file" : "as reading it fails (" + platform::errorText(error) + ")";
    return "The settings redirect file cannot be read, " + why +
           ", so Tarvocom ends rather than start on settings it may not be meant to use: " + commonSettingsFile_;
}
