#include "app/process_settings.h"

#include "app/save_failure_report.h"
#include "app/settings_file.h"
#include "app/settings_file_lock.h"
#include "config/instance_config.h"
#include "params/p_enum.h"
#include "params/param_tree.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using TarvoLogger::LogLevel;

constexpr int32_t kDeviceId = 9051;

} // namespace

ProcessSettings::ProcessSettings() = default;

ProcessSettings::~ProcessSettings() = default;

// One process per settings file: a second one would stream beside the first
// and save over its settings.
bool ProcessSettings::lock(const ConfigPaths::Environment& environment)
{
    ConfigPaths paths;
    paths.locate(environment);
    // Which file the settings are in is not known: none is named nor locked,
    // and the load ends the start.
    if (!paths.redirectProblem().empty()) return true;
    // Resolved once, by the lock: the file locked is the one read and saved
    // for the whole run, also when a link to it is changed or left leading
    // nowhere (a file behind it that cannot be read is kept aside before a
    // save puts a new one in its place, or the start ends).
    lock_ = std::make_unique<SettingsFileLock>(paths.userSettingsFile(), environment.runtimeFolder);
    file_ = lock_->file();
    if (lock_->held()) return true;
    std::fprintf(stderr, "%s\n", lock_->refusal().c_str());
    return false;
}

void ProcessSettings::attach(const ConfigPaths& paths, TarvocomInstanceConfig& config, ParamTree& tree)
{
    paths_ = &paths;
    config_ = &config;
    tree_ = &tree;
    failures_ = std::make_unique<SaveFailureReport>(config.getLogger(), config.guiMessages);
}

void ProcessSettings::detach()
{
    failures_.reset();
    paths_ = nullptr;
    config_ = nullptr;
    tree_ = nullptr;
}

TarvoLogger::Logger& ProcessSettings::logger()
{
    return config_->getLogger();
}

bool ProcessSettings::load(int32_t defaultDevice)
{
    const std::string& path = paths_->userSettingsFile();
    if (!paths_->fallbackNote().empty()) logger().log(1, LogLevel::Warning, "{}", paths_->fallbackNote());
    if (!paths_->redirectProblem().empty()) {
        reportNoSettings(paths_->redirectProblem());
        return false;
    }
    logger().log(1, LogLevel::Info, "Settings file in use: {}", path);
    if (file_ != path) logger().log(1, LogLevel::Info, "{} is a link: {} is read, saved and locked", path, file_);
    if (!lock_->note().empty()) logger().log(1, LogLevel::Info, "{}", lock_->note());
    ConfigFile::LoadResult result = ConfigFile::loadAndApply(*tree_, file_, logger());
    if (!result.noSettings.empty()) {
        reportNoSettings(result.noSettings);
        return false;
    }
    selectDefaultDeviceWhenUnset(result.map, defaultDevice);
    // A missing or replaced file, or one read only in part and kept whole
    // beside it, is written again at once, so that what was read is kept and
    // the next start reads every line.
    if (!result.found || result.fromBackup || !result.partCopy.empty()) markChanged();
    reportLoad(result, file_);
    return true;
}

// Standard error holds the line too: a person who started the encoder by
// hand sees why it ended.
void ProcessSettings::reportNoSettings(const std::string& said)
{
    logger().log(1, LogLevel::Critical, "{}", said);
    std::fprintf(stderr, "%s\n", said.c_str());
}

// What the start found in the settings folder, in the log and, for what
// needs a person, in the error list. What keeps saves from working is said
// at the start, so that nobody makes changes that cannot be kept without
// knowing it: it begins the first episode of failed saves.
void ProcessSettings::reportLoad(const ConfigFile::LoadResult& result, const std::string& path)
{
    reportRead(result);
    const std::vector<std::string> folderProblems = ConfigFile::savingProblems(*tree_, path);
    if (!result.found) {
        if (result.problems.empty() && result.savesBlocked.empty() && folderProblems.empty())
            logger().log(1, LogLevel::Info, "No settings file yet; {} is made with the defaults", path);
        else if (result.unreadable)
            logger().log(1, LogLevel::Warning,
                         "Tarvocom starts with the default settings, in stream format 1 as for a file written before "
                         "that setting");
        else
            logger().log(1, LogLevel::Warning, "Tarvocom starts with the default settings");
    } else if (result.map.empty()) {
        logger().log(1, LogLevel::Warning,
                     "Settings file {} holds no settings: Tarvocom starts with the default settings, in stream format 1 "
                     "as for a file written before that setting",
                     result.fromBackup ? path + ".bak" : path);
    }
    for (const std::string& blocked : folderProblems) failures_->failed(blocked);
}

// What any read of the file did with a file or backup it could not read
// (kept aside, or left in place and never saved over), in the error list
// beside the log: the read logged the first, and what blocks every save
// opens an episode of failed saves, or is part of the open one.
void ProcessSettings::reportRead(const ConfigFile::LoadResult& result)
{
    postErrors(result.problems);
    for (const std::string& blocked : result.savesBlocked) failures_->failed(blocked);
}

// Sentences the log has already, for the error list too.
void ProcessSettings::postErrors(const std::vector<std::string>& said)
{
    for (const std::string& each : said) config_->guiMessages.post(GuiMessageKind::Error, "{}", each);
}

// Under the save's mutex: the read may move the file aside, which a save
// on another thread (the autosave) must not meet half done.
IniMap ProcessSettings::readAgain()
{
    std::lock_guard lock(saveMutex_);
    ConfigFile::LoadResult result = ConfigFile::load(file_, logger(), ConfigFile::Reading::Again);
    if (!result.noSettings.empty()) {
        logger().log(1, LogLevel::Error, "{}", result.noSettings);
        postErrors({result.noSettings});
    }
    reportRead(result);
    return std::move(result.map);
}

// A start without a chosen sound card opens the default input device, and the
// settings show and keep it.
void ProcessSettings::selectDefaultDeviceWhenUnset(const IniMap& file, int32_t defaultDevice)
{
    auto* device = tree_->find<PEnum>(kDeviceId);
    if (!device || defaultDevice < 0) return;
    const std::string named(lookupSetting(file, device->sectionName(), device->storageKey(0), ""));
    if (device->namesNoOption(named.c_str()) && device->setValue(defaultDevice)) markChanged();
}

bool ProcessSettings::save()
{
    std::lock_guard lock(saveMutex_);
    return saveLocked(Pending::None);
}

// Under saveMutex_, so that the report and the mark follow the order in
// which saves ended. waiting: what the caller took from the mark for this
// save. A failed save keeps its changes waiting for the next save (the
// stop's at the latest), marked as failed unless a change came meanwhile;
// a save that works writes the whole tree, so the changes an earlier failed
// save left waiting are kept too.
bool ProcessSettings::saveLocked(Pending waiting)
{
    const ConfigFile::SaveResult result = ConfigFile::save(*tree_, file_, logger());
    postErrors(result.keptAside);
    if (result) {
        failures_->saved(file_);
        Pending failed = Pending::Failed;
        pending_.compare_exchange_strong(failed, Pending::None);
        return true;
    }
    failures_->failed(result.failure);
    Pending none = Pending::None;
    if (waiting != Pending::None) pending_.compare_exchange_strong(none, Pending::Failed);
    return false;
}

void ProcessSettings::saveIfChanged()
{
    std::lock_guard lock(saveMutex_);
    const Pending waiting = pending_.exchange(Pending::None);
    if (waiting != Pending::None) saveLocked(waiting);
}

void ProcessSettings::saveAgainWhenDue(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(saveMutex_);
    if (failures_ && failures_->failing() && now >= failures_->lastFailure() + kRetryEvery)
        saveLocked(pending_.exchange(Pending::None));
}

std::chrono::steady_clock::time_point ProcessSettings::nextRetry()
{
    std::lock_guard lock(saveMutex_);
    if (failures_ && failures_->failing()) return failures_->lastFailure() + kRetryEvery;
    return std::chrono::steady_clock::now() + kRetryEvery;
}

bool ProcessSettings::saveAtStop()
{
    if (pending_ == Pending::Changed) saveIfChanged();
    if (pending_ == Pending::None) return true;
    reportLostChanges();
    return false;
}

// Standard error holds the line too, for a log file on a disk that refused
// the save.
void ProcessSettings::reportLostChanges()
{
    constexpr const char* kLost = "The settings could not be saved; the changes since the last save are lost";
    logger().log(1, LogLevel::Error, "{}", kLost);
    std::fprintf(stderr, "%s (%s)\n", kLost, paths_->userSettingsFile().c_str());
}
