#pragma once

#include "app/config_paths.h"
#include "params/settings_text.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ParamTree;
class SaveFailureReport;
class TarvocomInstanceConfig;
namespace TarvoLogger {
class Logger;
}

class SettingsFileLock;
namespace ConfigFile {
struct LoadResult;
}

// The settings file as the running process keeps it: the lock that lets one
// process run per file, the load at the start, the mark of changes not yet
// saved, and the saves. What keeps saves from working, found at the start
// or by a save that fails, is said in the log and the error list once per
// episode, until a save works again (SaveFailureReport).
class ProcessSettings {
public:
    ProcessSettings();
    ~ProcessSettings();
    ProcessSettings(const ProcessSettings&) = delete;
    ProcessSettings& operator=(const ProcessSettings&) = delete;

    // Locks the settings file that environment locates. False, with a line on
    // standard error, when another process holds it or no lock can be
    // taken: this one must end. True with nothing locked when the redirect
    // file cannot be read: no file is known, and load() ends the start.
    bool lock(const ConfigPaths::Environment& environment);

    // Where the files are, the configuration whose log and error list the
    // settings report to, and the tree that the file is read into and saved
    // from, until detach().
    void attach(const ConfigPaths& paths, TarvocomInstanceConfig& config, ParamTree& tree);
    void detach();

    // Reads the file into the tree. defaultDevice: the input device chosen
    // when the file names none (-1: none is known). False, with the reason
    // in the log and on standard error, when the file is there but neither
    // it nor its backup can be read: nothing is read nor changed, and the
    // process must end rather than run on the defaults.
    [[nodiscard]] bool load(int32_t defaultDevice);
    // Reads the file again while the process runs (the headless "Configure
    // web interface"), applying nothing: the settings it holds, or none when
    // it cannot be read. What the read did with a file it cannot read (kept
    // aside, or left in place with every save failing on it) is said in the
    // log and the error list as the start says it; a read with no settings
    // to give says why, and the settings in use stay.
    IniMap readAgain();
    // The file read and saved: the settings file, or the file its link led
    // to when the lock was taken.
    const std::string& file() const { return file_; }
    // A change that waits for its save.
    void markChanged() { pending_ = Pending::Changed; }
    // Any thread (the autosave's among them).
    [[nodiscard]] bool save();
    // Saves when a change waits; a failed save keeps it waiting for the next.
    void saveIfChanged();
    // While saves fail (or the start found them kept from working), saves
    // again once kRetryEvery has passed since the episode's last failure, at
    // now, with or without a change waiting, so that a disk freed ends the
    // episode on its own. Nothing otherwise.
    void saveAgainWhenDue(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // When saveAgainWhenDue() next has work: kRetryEvery after the open
    // episode's last failure, however long the start still takes; with none
    // open, kRetryEvery from now, when a failure meanwhile is found.
    std::chrono::steady_clock::time_point nextRetry();
    static constexpr std::chrono::seconds kRetryEvery{30};
    // The stop's last save, after the stop began with saveIfChanged(): it
    // saves only a change made since, so that a save that failed is neither
    // tried nor logged twice. False when a change could not be saved: the
    // log and standard error say so.
    [[nodiscard]] bool saveAtStop();

private:
    void selectDefaultDeviceWhenUnset(const IniMap& file, int32_t defaultDevice);
    void reportLoad(const ConfigFile::LoadResult& result, const std::string& path);
    void reportRead(const ConfigFile::LoadResult& result);
    void postErrors(const std::vector<std::string>& said);
    void reportLostChanges();
    void reportNoSettings(const std::string& said);
    enum class Pending { None, Changed, Failed };
    bool saveLocked(Pending waiting);
    TarvoLogger::Logger& logger();

    // The settings file, or the file it is a link to (ConfigFile::fileBehind).
    std::string file_;
    std::unique_ptr<SettingsFileLock> lock_;
    const ConfigPaths* paths_ = nullptr;
    TarvocomInstanceConfig* config_ = nullptr;
    ParamTree* tree_ = nullptr;
    std::unique_ptr<SaveFailureReport> failures_;
    // A save, what it tells and the mark it leaves are one step.
    std::mutex saveMutex_;
    // What waits for a save: nothing, a change, or changes a save failed on
    // with nothing changed since.
    std::atomic<Pending> pending_{Pending::None};
};
