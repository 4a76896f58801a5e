#pragma once

#include <cstdint>
#include <string>

// Where the settings file lives and where the log files go, decided once at
// start-up and only read afterwards.
class ConfigPaths {
public:
    static constexpr std::size_t kMaxPath = 511;
    static constexpr const char* kDefaultBaseName = "Tarvocom_Encoder";

    // What the location depends on; current() reads it from the process.
    struct Environment {
        std::string configHome;     // $XDG_CONFIG_HOME, may be empty
        std::string home;           // $HOME, may be empty
        std::string executablePath; // empty when it cannot be read
        std::string commonFolder;   // the system-wide folder of the redirect file
        // The account's home folder from the user database, for a process
        // started without HOME (by a service manager, say); may be empty.
        std::string accountHome = {};
        // $XDG_RUNTIME_DIR, may be empty: where the settings file's lock
        // goes when the settings folder refuses it.
        std::string runtimeFolder = {};
        static Environment current();
    };

    // instanceIndex: the instance whose files are located. This program is
    // always instance 0.
    explicit ConfigPaths(int32_t instanceIndex = 0) : instanceIndex_(instanceIndex) {}

    // The settings folder ($XDG_CONFIG_HOME/tarvocom, else ~/.config/tarvocom
    // with ~ from HOME, else from the user database, created 0700; else the
    // working folder), the settings file "<base>" with the instance's ending
    // there, the redirect file of the same name in the common folder (read
    // only) and the log folder: the settings path ending in "log" instead of
    // "ini".
    void locate(const Environment& environment);

    // path followed by the instance's file-name ending, cut to kMaxPath:
    // ".ini" for instance 0; for an instance n above 0
    // ".instances/instance_<n + 1 in at least three digits>.ini", after the
    // folder path + ".instances" is made (0700) when it is missing; a failure
    // to make it is left to the file's use to show.
    std::string appendInstanceFile(const std::string& path) const;
    int32_t instanceIndex() const { return instanceIndex_; }

    const std::string& userSettingsFile() const { return userSettingsFile_; }
    const std::string& commonSettingsFile() const { return commonSettingsFile_; }
    const std::string& logPath() const { return logPath_; }
    const std::string& baseName() const { return baseName_; }
    // Set when neither XDG_CONFIG_HOME nor HOME says where the files go: a
    // sentence that names the folder chosen instead, for the log.
    const std::string& fallbackNote() const { return fallbackNote_; }
    // Set when the common file is there but cannot be read (no permission,
    // an I/O error, a folder, FIFO or device at its name or behind its
    // link): a sentence naming it and why, the path last. The settings file it may name is not known, so the process
    // must end rather than run on another one.
    const std::string& redirectProblem() const { return redirectProblem_; }

    // The executable's file name without an extension inside that name.
    static std::string baseNameOf(const std::string& executablePath);

private:
    void applyRedirect();
    std::string unreadableRedirect(int error) const;

    int32_t instanceIndex_;
    std::string userSettingsFile_;
    std::string commonSettingsFile_;
    std::string logPath_;
    std::string baseName_;
    std::string fallbackNote_;
    std::string redirectProblem_;
};
