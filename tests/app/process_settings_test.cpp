#include "app/config_paths.h"
#include "app/process_settings.h"
#include "app/settings_file_io.h"
#include "config/app_context.h"
#include "params/error_list.h"
#include "params/param_tree.h"
#include "platform/error_text.h"
#include "small_disk.h"
#include "stored_setting.h"
#include "temp_folder.h"
#include "tree_sources.h"
#include "tests/audio/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SettingsFileIo::Step;

constexpr int32_t kGainSetting = 542;
constexpr int32_t kErrorListId = 11086;

// What fails the saves of a row, and the reason the error list must give.
enum class Kind { Seam, FullDisk, ReadOnly };
struct Fault {
    const char* what;
    Kind kind;
    int error;
    Step step; // the step of a save the seam fails
    // The start's check of the folder meets it: a rename fails only a save.
    bool failsTheCheck;
};

// A moment of a run whose saves the fault fails, and what the start finds.
enum class Moment { Start, Autosave, Stop };
struct When {
    const char* what;
    Moment moment;
    bool onlyBackup; // the start finds a whole backup and no file, and saves at once
};

const When kMoments[] = {
    {"at the start, beside a good settings file", Moment::Start, false},
    {"at the start, with only a whole backup", Moment::Start, true},
    {"at a change and its autosave", Moment::Autosave, false},
    {"at the stop", Moment::Stop, false},
};

std::atomic<int> seamError{0};
std::atomic<Step> seamStep{Step::Write};

int seamFault(Step step, const std::string& /*path*/)
{
    return step == seamStep.load() ? seamError.load() : 0;
}

// Puts the row's fault on the settings folder and takes it away.
class FaultSwitch {
public:
    FaultSwitch(const Fault& fault, const std::string& folder) : fault_(fault)
    {
        if (fault.kind == Kind::FullDisk) disk_ = std::make_unique<SmallDisk>(folder);
        if (fault.kind == Kind::ReadOnly) view_ = std::make_unique<ReadOnlyView>(folder);
        seamStep = fault.step;
        SettingsFileIo::setFaultForTests(seamFault);
    }
    ~FaultSwitch()
    {
        seamError = 0;
        SettingsFileIo::setFaultForTests(nullptr);
    }
    FaultSwitch(const FaultSwitch&) = delete;
    FaultSwitch& operator=(const FaultSwitch&) = delete;

    bool ready() const { return !disk_ || disk_->ready(); }
    bool set(bool on)
    {
        switch (fault_.kind) {
        case Kind::Seam:
            seamError = on ? fault_.error : 0;
            return true;
        case Kind::FullDisk:
            if (!on) disk_->free();
            return !on || disk_->fill();
        case Kind::ReadOnly:
            if (!on) view_->lift();
            return !on || view_->set();
        }
        return false;
    }

private:
    const Fault& fault_;
    std::unique_ptr<SmallDisk> disk_;
    std::unique_ptr<ReadOnlyView> view_;
};

// The settings file as the process keeps it, in home's settings folder,
// with the error list the browser shows attached to its messages. The file
// is named after the executable's name.
struct SettingsRun {
    explicit SettingsRun(const TempFolder& home, const std::string& executable = "/usr/bin/tarvocom")
        : environment{home.path(), home.path(), executable, home.file("etc"), "", home.file("run")}
    {
        mkdir(environment.runtimeFolder.c_str(), 0700);
        log.config.guiMessages.switchToForwarding(&list);
    }
    ~SettingsRun() { settings.detach(); }
    SettingsRun(const SettingsRun&) = delete;
    SettingsRun& operator=(const SettingsRun&) = delete;

    // As the process starts: the lock, the load, the save of what the load
    // marked. False when the load finds no settings to run on: the process
    // then ends without a save.
    bool start()
    {
        EXPECT_TRUE(settings.lock(environment));
        paths.locate(environment);
        settings.attach(paths, log.config, tree);
        if (!settings.load(-1)) return false;
        settings.saveIfChanged();
        return true;
    }
    void change(const char* gain) { tree.findById(kGainSetting)->setFromText(0, gain); }

    // What the error list shows, one text per entry in use.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> texts;
        char text[POrvaneKoekError::kTextSize + 1];
        for (int slot = 0; slot < POrvaneKoekError::kSlots; ++slot)
            if (list.count(slot) > 0) texts.emplace_back(list.text(slot, text));
        return texts;
    }

    ConfigPaths::Environment environment;
    CapturedConfig log;
    AppContext owner;
    ParamTree tree{&owner, loggingTo(log.config.getLogger())};
    POrvaneKoekError& list = dynamic_cast<POrvaneKoekError&>(*tree.findById(kErrorListId));
    ConfigPaths paths;
    ProcessSettings settings;
};

bool saysChangesAreNotKept(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("changes will not be kept") != std::string::npos;
}

// The invariant after every step: the list says that changes will not be
// kept exactly while the last save (or the start's check) failed, in one
// entry that gives the reason before the path; an episode adds that entry,
// and neither a repeat nor the save that ends it adds another.
void expectShownAfterStep(const std::vector<std::string>& before, const std::vector<std::string>& after,
                          bool wasFailing, bool failing, const std::string& reason, const std::string& folder)
{
    std::vector<std::string> notKept;
    std::copy_if(after.begin(), after.end(), std::back_inserter(notKept), saysChangesAreNotKept);
    ASSERT_EQ(notKept.size(), failing ? 1u : 0u) << ::testing::PrintToString(after);
    EXPECT_EQ(after.size(), before.size() + (failing && !wasFailing ? 1 : 0)) << ::testing::PrintToString(after);
    if (failing) {
        const std::size_t why = notKept[0].find(reason);
        EXPECT_NE(why, std::string::npos) << notKept[0];
        EXPECT_LT(why, notKept[0].find(": " + folder)) << notKept[0];
    }
    if (wasFailing && !failing) {
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& text) {
            return text.find("Settings are saved again") != std::string::npos;
        })) << ::testing::PrintToString(after);
    }
}

// Each sentence once: neither the start nor the autosave says one again.
void expectEachLineLoggedOnce(CapturedConfig& log)
{
    log.flushLog();
    std::map<std::string, int> lines;
    for (const std::string& line : log.capture->lines()) ++lines[line];
    for (const auto& [line, times] : lines) EXPECT_EQ(times, 1) << line;
}

// A failed save leaves no new copy behind, and the last good copy readable.
void expectOnlyTheSettingsIn(const std::string& folder, const std::string& file)
{
    const std::vector<std::string> allowed = {"tarvocom.ini", "tarvocom.ini.bak", "tarvocom.ini.lock",
                                              SmallDisk::kFiller};
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), entry.path().filename().string()), allowed.end())
            << entry.path();
    EXPECT_NE((TempFolder::read(file) + TempFolder::read(file + ".bak")).find("[Input sound card]\r\n"),
              std::string::npos);
}

// One run: the start, a change and its autosave, the autosave tried again
// (every 30 s while it fails), the autosave once the fault is gone, and a
// change and the stop; the fault is on at the moment the row names, and
// from the start on until it is taken away.
void runWithFault(const Fault& fault, const When& when)
{
    const TempFolder home;
    const std::string folder = home.file("tarvocom");
    const std::string file = folder + "/tarvocom.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FaultSwitch faults(fault, folder);
    ASSERT_TRUE(faults.ready());
    TempFolder::write(when.onlyBackup ? file + ".bak" : file, "[Input sound card]\r\nGain=4\r\n");
    SettingsRun run(home);
    const std::string reason = platform::errorText(fault.error);
    std::vector<std::string> before = run.shown();
    bool failing = false;
    const auto step = [&](const char* name, bool faultOn, bool fails, const std::function<void()>& act) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(faults.set(faultOn));
        act();
        const std::vector<std::string> after = run.shown();
        expectShownAfterStep(before, after, failing, fails, reason, folder);
        expectOnlyTheSettingsIn(folder, file);
        before = after;
        failing = fails;
    };
    const bool atStart = when.moment == Moment::Start;
    const bool untilFreed = atStart || when.moment == Moment::Autosave;
    const bool atStop = when.moment == Moment::Stop;
    step("the start", atStart, atStart && (fault.failsTheCheck || when.onlyBackup), [&] { EXPECT_TRUE(run.start()); });
    step("a change and its autosave", untilFreed, untilFreed, [&] {
        run.change("2");
        EXPECT_EQ(run.settings.save(), !untilFreed);
    });
    step("the autosave tried again", untilFreed, untilFreed, [&] {
        run.list.takeClientChanges(0);
        EXPECT_EQ(run.settings.save(), !untilFreed);
        // A failure said already is neither said nor stamped again, and a save that works says nothing.
        EXPECT_FALSE(run.list.takeClientChanges(0));
    });
    step("the autosave once the fault is gone", false, false, [&] { EXPECT_TRUE(run.settings.save()); });
    EXPECT_NE(TempFolder::read(file).find("\r\nGain=2\r\n"), std::string::npos);
    step("a change and the stop", atStop, atStop, [&] {
        run.change("3");
        run.settings.markChanged();
        run.settings.saveIfChanged();
        EXPECT_EQ(run.settings.saveAtStop(), !atStop);
    });
    ASSERT_TRUE(faults.set(false));
    EXPECT_NE(TempFolder::read(file).find(atStop ? "\r\nGain=2\r\n" : "\r\nGain=3\r\n"), std::string::npos);
    expectEachLineLoggedOnce(run.log);
}

void runEveryMoment(const Fault& fault)
{
    for (const When& when : kMoments) {
        SCOPED_TRACE(std::string(fault.what) + " " + when.what);
        runWithFault(fault, when);
    }
}

// Every save that fails, at the start (the check of the folder, or the save
// of settings read from the backup), at the autosave and at the stop, with
// a full disk, a quota, an I/O error, a read-only file system or a name too
// long, goes to the error list with its reason, once until a save works
// again, which the list then says in its place.
TEST(SettingsSaves, EveryFailedSaveIsSaidOncePerEpisodeUntilASaveWorksAgain)
{
    const Fault faults[] = {
        {"a full disk", Kind::Seam, ENOSPC, Step::Write, true},
        {"a quota", Kind::Seam, EDQUOT, Step::Write, true},
        {"an I/O error at the flush", Kind::Seam, EIO, Step::Sync, true},
        {"an I/O error at a rename", Kind::Seam, EIO, Step::Rename, false},
        {"a read-only file system", Kind::Seam, EROFS, Step::Create, true},
        {"a name too long", Kind::Seam, ENAMETOOLONG, Step::Create, true},
    };
    for (const Fault& fault : faults) runEveryMoment(fault);
}

// A run on a folder whose saves fail with a full disk (the seam) from the
// start on, on a good settings file or on a whole backup alone.
struct FailingRun {
    explicit FailingRun(bool onlyBackup = false)
    {
        mkdir(folder.c_str(), 0700);
        TempFolder::write(onlyBackup ? file + ".bak" : file, "[Input sound card]\r\nGain=4\r\n");
        faults.set(true);
    }

    std::size_t count(const std::string& part)
    {
        const std::vector<std::string> shown = run.shown();
        return static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), [&](const std::string& text) {
            return text.find(part) != std::string::npos;
        }));
    }

    static constexpr Fault kFullDisk{"a full disk", Kind::Seam, ENOSPC, Step::Write, true};
    const TempFolder home;
    const std::string folder = home.file("tarvocom");
    const std::string file = folder + "/tarvocom.ini";
    FaultSwitch faults{kFullDisk, folder};
    SettingsRun run{home};
};

// The start finds that the folder takes no save, and no change follows:
// saves are tried again on their own, without a word while they still fail,
// and the first that works ends the episode. With no episode open nothing
// is saved: a fault then is met by no save and said nowhere.
TEST(SettingsSaves, SavesThatFailAreTriedAgainOnTheirOwnUntilOneWorks)
{
    FailingRun failing;
    SettingsRun& run = failing.run;
    ASSERT_TRUE(run.start());
    ASSERT_EQ(failing.count("changes will not be kept"), 1u);
    // The first try names the write that failed in the entry's place; the next adds nothing.
    run.settings.saveAgainWhenDue(run.settings.nextRetry());
    EXPECT_EQ(failing.count("Failed to save settings (cannot write the new copy"), 1u);
    run.list.takeClientChanges(0);
    run.settings.saveAgainWhenDue(run.settings.nextRetry());
    EXPECT_FALSE(run.list.takeClientChanges(0));
    EXPECT_EQ(failing.count("changes will not be kept"), 1u);
    EXPECT_EQ(TempFolder::read(failing.file), "[Input sound card]\r\nGain=4\r\n");

    failing.faults.set(false);
    run.settings.saveAgainWhenDue(run.settings.nextRetry());
    EXPECT_EQ(failing.count("changes will not be kept"), 0u);
    EXPECT_EQ(failing.count("Settings are saved again"), 1u);
    EXPECT_NE(TempFolder::read(failing.file).find("\r\nGain=4\r\n"), std::string::npos);

    failing.faults.set(true);
    run.list.takeClientChanges(0);
    run.settings.saveAgainWhenDue(run.settings.nextRetry());
    EXPECT_FALSE(run.list.takeClientChanges(0));
    EXPECT_TRUE(run.settings.saveAtStop());
    expectEachLineLoggedOnce(run.log);
}

// The start's own save fails (it keeps settings read from the backup); a
// later save keeps them, and the stop then says that nothing is lost.
TEST(SettingsSaves, TheStopLosesNothingThatASaveAfterAFailedStartKept)
{
    FailingRun failing(true);
    SettingsRun& run = failing.run;
    ASSERT_TRUE(run.start());
    ASSERT_EQ(failing.count("changes will not be kept"), 1u);
    failing.faults.set(false);
    ASSERT_TRUE(run.settings.save());
    EXPECT_TRUE(run.settings.saveAtStop());
    run.log.flushLog();
    EXPECT_EQ(run.log.capture->count("are lost"), 0);
}

// A fault found at the start is tried again kRetryEvery after it was found,
// however long the rest of the start takes (the wait of a loaded machine
// stands in for it); not a moment before, and each failed try again times
// the next.
TEST(SettingsSaves, FailedSavesAreTriedAgainTimedFromTheFailureNotFromTheEndOfTheStart)
{
    using std::chrono::steady_clock;
    FailingRun failing;
    SettingsRun& run = failing.run;
    const steady_clock::time_point before = steady_clock::now();
    ASSERT_TRUE(run.start());
    const steady_clock::time_point found = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const steady_clock::time_point due = run.settings.nextRetry();
    EXPECT_GE(due, before + ProcessSettings::kRetryEvery);
    EXPECT_LE(due, found + ProcessSettings::kRetryEvery);

    run.settings.saveAgainWhenDue(due - std::chrono::milliseconds(1));
    EXPECT_EQ(failing.count("Failed to save settings"), 0u);
    const steady_clock::time_point retried = steady_clock::now();
    run.settings.saveAgainWhenDue(due);
    EXPECT_EQ(failing.count("Failed to save settings"), 1u);
    EXPECT_GE(run.settings.nextRetry(), retried + ProcessSettings::kRetryEvery);
    EXPECT_LE(run.settings.nextRetry(), steady_clock::now() + ProcessSettings::kRetryEvery);
}

// Saves on a flaky disk: each episode ends with one entry that says saves
// work again, which takes the place of the one the episode before left, so
// that the list holds one whatever the number of episodes.
TEST(SettingsSaves, EpisodesLeaveOneSavedAgainEntry)
{
    FailingRun failing;
    SettingsRun& run = failing.run;
    ASSERT_TRUE(run.start());
    for (int episode = 0; episode < 10; ++episode) {
        failing.faults.set(true);
        run.change(episode % 2 == 0 ? "2" : "3");
        EXPECT_FALSE(run.settings.save());
        // The list never says both: the new episode's entry took the place of the last one's end.
        EXPECT_EQ(failing.count("Settings are saved again"), 0u) << ::testing::PrintToString(run.shown());
        EXPECT_EQ(failing.count("changes will not be kept"), 1u);
        failing.faults.set(false);
        EXPECT_TRUE(run.settings.save());
        EXPECT_EQ(failing.count("changes will not be kept"), 0u);
    }
    EXPECT_EQ(run.shown().size(), 1u) << ::testing::PrintToString(run.shown());
    EXPECT_EQ(failing.count("Settings are saved again"), 1u);
}

// Only a backup, read only in part, that cannot be copied aside (the name of
// the copy is too long): the start reads it and says once, in the log and
// in one entry of the error list, that changes will not be kept; its own
// save, which must not remove the backup, fails for the same reason and
// adds nothing.
TEST(SettingsSaves, ABackupThatBlocksSavesIsSaidOnceAtTheStart)
{
    const TempFolder home;
    // ".bak", ".NEW" and ".lock" fit behind it; ".read-in-part-<time>" does not.
    const std::string name(236, 's');
    ASSERT_EQ(mkdir(home.file("tarvocom").c_str(), 0700), 0);
    const std::string backup = home.file("tarvocom/" + name + ".ini.bak");
    const std::string text = "[Input sound card]\nGain=2\nstray\n";
    TempFolder::write(backup, text);
    SettingsRun run(home, "/usr/bin/" + name);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(storedSetting(run.tree, kGainSetting), "2");
    const std::vector<std::string> shown = run.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(saysChangesAreNotKept(shown[0])) << shown[0];
    EXPECT_NE(shown[0].find("(File name too long)"), std::string::npos) << shown[0];
    EXPECT_EQ(TempFolder::read(backup), text);
    expectEachLineLoggedOnce(run.log);
    const std::vector<std::string> lines = run.log.capture->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), saysChangesAreNotKept), 1)
        << ::testing::PrintToString(lines);
}

// The same on real file systems: a small tmpfs filled and freed, and a
// read-only view laid over the folder and lifted.
TEST(SettingsSaves, ARealFullDiskOrReadOnlyFolderIsSaidUntilASaveWorksAgain)
{
    const TempFolder trial;
    if (!SmallDisk(trial.file("disk")).ready()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    const Fault faults[] = {
        {"a full disk", Kind::FullDisk, ENOSPC, Step::Write, true},
        {"a read-only folder", Kind::ReadOnly, EROFS, Step::Create, true},
    };
    for (const Fault& fault : faults) runEveryMoment(fault);
}

} // namespace

namespace {

// The seam's read fault: the error a read of one path fails with.
std::atomic<int> readError{0};
std::string unreadablePath; // set while readError is 0

int readFault(Step step, const std::string& path)
{
    return step == Step::Read && path == unreadablePath ? readError.load() : 0;
}

// How the file at a settings path cannot be read: through the seam (no
// permission, an I/O error, a read cut short), or for real (a folder or a
// FIFO at its name), which no save may move.
struct ReadFault {
    const char* what;
    int error; // the seam's, or 0
    mode_t real; // S_IFDIR or S_IFIFO, or 0
};

const ReadFault kReadFaults[] = {
    {"no permission", EACCES, 0},
    {"an I/O error", EIO, 0},
    {"a folder at its name", 0, S_IFDIR},
    {"a FIFO at its name", 0, S_IFIFO},
};

// Puts the fault on path; a real one takes the place of the file.
void makeUnreadable(const ReadFault& fault, const std::string& path)
{
    if (fault.real != 0) {
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(fault.real == S_IFDIR ? mkdir(path.c_str(), 0700) : mkfifo(path.c_str(), 0600), 0);
        return;
    }
    unreadablePath = path;
    readError = fault.error;
    SettingsFileIo::setFaultForTests(readFault);
}

class ReadFaultOff {
public:
    ReadFaultOff() = default;
    ~ReadFaultOff()
    {
        SettingsFileIo::setFaultForTests(nullptr);
        readError = 0;
    }
    ReadFaultOff(const ReadFaultOff&) = delete;
    ReadFaultOff& operator=(const ReadFaultOff&) = delete;
};

bool anyShownHolds(const SettingsRun& run, const std::string& part)
{
    const std::vector<std::string> shown = run.shown();
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

constexpr const char* kStationFile = "[Input sound card]\r\nGain=4\r\n";
constexpr const char* kStationBackup = "[Input sound card]\r\nGain=2\r\n";

// The station's settings folder in a home of its own, holding its file; the
// seam's read fault is taken away with it.
struct StationFolder {
    StationFolder()
    {
        mkdir(folder.c_str(), 0700);
        TempFolder::write(file, kStationFile);
    }
    ReadFaultOff off;
    TempFolder home;
    std::string folder = home.file("tarvocom");
    std::string file = folder + "/tarvocom.ini";
};

// Whether the folder or FIFO of a real fault is still at path, never moved.
bool stillThere(const ReadFault& fault, const std::string& path)
{
    return fault.real == S_IFDIR ? std::filesystem::is_directory(path) : std::filesystem::is_fifo(path);
}

// A real fault at path is never moved: the save fails rather than replace
// it, and the list says changes are not kept.
void expectNeverMoved(const SettingsRun& run, const ReadFault& fault, const std::string& path, bool saved)
{
    EXPECT_FALSE(saved);
    EXPECT_TRUE(stillThere(fault, path));
    EXPECT_TRUE(anyShownHolds(run, "changes will not be kept"));
}

// What the sentences say of the fault.
std::string readFaultWords(const ReadFault& fault)
{
    if (fault.real != 0) return fault.real == S_IFDIR ? "as it is a folder" : "as it is a FIFO";
    return "as reading it fails (" + platform::errorText(fault.error) + ")";
}

// A settings file that is there but cannot be read at the start: only its
// backup may stand in for it. With a readable backup the run is on the
// backup's values and the file's bytes outlive a change and its save (kept
// aside and said, or, where they cannot be moved, no save goes over them);
// with none the load refuses to start, names the file and the reason, and
// leaves every file as it was.
TEST(SettingsReads, AFileThatCannotBeReadAtTheStartIsNeverReplacedByTheDefaults)
{
    for (const ReadFault& fault : kReadFaults) {
        for (const bool withBackup : {false, true}) {
            SCOPED_TRACE(std::string(fault.what) + (withBackup ? ", with a backup" : ", without a backup"));
            const StationFolder station;
            const std::string& folder = station.folder;
            const std::string& file = station.file;
            if (withBackup) TempFolder::write(file + ".bak", kStationBackup);
            makeUnreadable(fault, file);
            SettingsRun run(station.home);
            const bool started = run.start();
            run.log.flushLog();
            const std::string reason = readFaultWords(fault);
            if (!withBackup) {
                EXPECT_FALSE(started);
                EXPECT_EQ(run.log.capture->count("The settings file cannot be read, " + reason + ", and there "
                                                 "is no backup, so Tarvocom ends"),
                          1);
                EXPECT_EQ(run.log.capture->count("ends rather than start on the default settings: " + file), 1);
                if (fault.real == 0) {
                    EXPECT_EQ(TempFolder::read(file), kStationFile);
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2); // and the lock
                continue;
            }
            ASSERT_TRUE(started);
            readError = 0; // the disk mended: the save's reads are not what is tried here
            EXPECT_EQ(storedSetting(run.tree, kGainSetting), "2");
            run.change("3");
            const bool saved = run.settings.save();
            if (fault.real != 0) {
                expectNeverMoved(run, fault, file, saved);
                EXPECT_EQ(TempFolder::read(file + ".bak"), kStationBackup);
                continue;
            }
            EXPECT_TRUE(saved);
            EXPECT_NE(TempFolder::read(file).find("\r\nGain=3\r\n"), std::string::npos);
            EXPECT_TRUE(TempFolder::anyFileHolds(folder, kStationFile));
            EXPECT_TRUE(anyShownHolds(run, "The settings file cannot be read, " + reason +
                                               ", and is kept as tarvocom.ini.unreadable-"))
                << ::testing::PrintToString(run.shown());
        }
    }
}

// With the file missing, its backup is the station's last good copy (a
// save that did not finish left it): one that cannot be read ends the start
// as an unreadable file does, and stays as it was.
TEST(SettingsReads, ABackupThatCannotBeReadBesideNoFileEndsTheStart)
{
    const StationFolder station;
    const std::string backup = station.file + ".bak";
    ASSERT_EQ(rename(station.file.c_str(), backup.c_str()), 0);
    makeUnreadable(kReadFaults[0], backup);
    SettingsRun run(station.home);
    EXPECT_FALSE(run.start());
    run.log.flushLog();
    EXPECT_EQ(run.log.capture->count("The settings backup cannot be read, as reading it fails (Permission denied), "
                                     "and the settings file is missing, so Tarvocom ends rather than start on the "
                                     "default settings: " +
                                     backup),
              1);
    EXPECT_EQ(TempFolder::read(backup), kStationFile);
    EXPECT_FALSE(TempFolder::exists(station.file));
}

// A redirect file that is there but cannot be read: which file holds the
// settings is not known, so the start ends having named and locked none,
// the log saying only the redirect's problem. (A FIFO's read, which must
// never wait, is bounded in the paths' own test.)
TEST(SettingsReads, ARedirectThatCannotBeReadEndsTheStartNamingAndLockingNoFile)
{
    for (const ReadFault& fault : kReadFaults) {
        if (fault.real == S_IFIFO) continue;
        SCOPED_TRACE(fault.what);
        const ReadFaultOff off;
        const TempFolder home;
        mkdir(home.file("etc").c_str(), 0700);
        const std::string common = home.file("etc/tarvocom.ini");
        TempFolder::write(common, "UserPath=" + home.file("elsewhere.ini") + "\n");
        makeUnreadable(fault, common);
        SettingsRun run(home);
        EXPECT_FALSE(run.start());
        run.log.flushLog();
        const std::string why = platform::errorText(fault.real == S_IFDIR ? EISDIR : fault.error);
        EXPECT_EQ(run.log.capture->count("The settings redirect file cannot be read, as reading it fails (" + why +
                                         "), so Tarvocom ends rather than start on settings it may not be meant to "
                                         "use: " +
                                         common),
                  1);
        EXPECT_EQ(run.log.capture->count("Settings file in use"), 0);
        EXPECT_EQ(run.log.capture->count(home.file("tarvocom/tarvocom.ini")), 0);
        EXPECT_TRUE(std::filesystem::is_empty(home.file("tarvocom")));
    }
}

// A file or backup that can no longer be read when a save reads it again
// before replacing it (its mode changed, a disk failing): the save keeps it
// aside whole first and says so in the log and the error list, then saves;
// a folder or a FIFO that took the file's name is never moved, and no save
// goes over it.
TEST(SettingsReads, AFileThatCannotBeReadAtTheSavesOwnReadIsKeptAsideFirst)
{
    for (const ReadFault& fault : kReadFaults) {
        for (const bool backup : {false, true}) {
            if (backup && fault.real != 0) continue; // a backup that is no regular file is never read
            SCOPED_TRACE(std::string(fault.what) + (backup ? ", the backup" : ", the file"));
            const StationFolder station;
            const std::string& folder = station.folder;
            const std::string& file = station.file;
            SettingsRun run(station.home);
            ASSERT_TRUE(run.start());
            const std::string old = backup ? file + ".bak" : file;
            if (backup) TempFolder::write(old, kStationBackup);
            makeUnreadable(fault, old);
            run.change("3");
            const bool saved = run.settings.save();
            run.log.flushLog();
            if (fault.real != 0) {
                expectNeverMoved(run, fault, file, saved);
                continue;
            }
            EXPECT_TRUE(saved);
            EXPECT_NE(TempFolder::read(file).find("\r\nGain=3\r\n"), std::string::npos);
            EXPECT_TRUE(TempFolder::anyFileHolds(folder, backup ? kStationBackup : kStationFile));
            const std::string said = std::string("The ") + (backup ? "settings backup" : "settings file") +
                                     " cannot be read, " + readFaultWords(fault) + ", and is kept as ";
            EXPECT_TRUE(anyShownHolds(run, said)) << ::testing::PrintToString(run.shown());
            EXPECT_EQ(run.log.capture->count(said), 1);
        }
    }
}


// A read of the settings file or its backup while the process runs: the
// start's, a save's own, and a later one (the headless "Configure web
// interface", which applies the file's values and saves them).
enum class ReadPath { StartFile, StartBackupBeside, SaveFile, SaveBackup, LaterFileWithBackup, LaterFileAlone };

struct ReadPathCase {
    const char* what;
    ReadPath path;
};

const ReadPathCase kReadPaths[] = {
    {"the start's read of the file, its backup read instead", ReadPath::StartFile},
    {"the start's read of a backup beside a good file", ReadPath::StartBackupBeside},
    {"a save's read of the file", ReadPath::SaveFile},
    {"a save's read of its backup", ReadPath::SaveBackup},
    {"a later read of the file, its backup read instead", ReadPath::LaterFileWithBackup},
    {"a later read of the file without a backup", ReadPath::LaterFileAlone},
};

bool readsTheBackup(ReadPath path)
{
    return path == ReadPath::StartBackupBeside || path == ReadPath::SaveBackup;
}

// The name in folder of a file kept aside from name (a settings file or
// backup that could not be read) that holds exactly bytes, or empty.
std::string keptAsideHolding(const std::string& folder, const std::string& name, const std::string& bytes)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string kept = entry.path().filename().string();
        if (kept.starts_with(name + ".unreadable-") && TempFolder::read(entry.path()) == bytes) return kept;
    }
    return {};
}

// The invariant after every read: the unreadable file's bytes are at its
// name as they were, or kept aside whole (a folder is never moved), and both
// the log and the error list say why it cannot be read, and where its bytes
// went, the latter once.
void expectKeptAndSaid(SettingsRun& run, const ReadFault& fault, const std::string& old, const std::string& bytes)
{
    run.log.flushLog();
    const std::string folder = SettingsFileIo::folderOf(old);
    const std::string name = std::filesystem::path(old).filename().string();
    std::string said = fault.real != 0 ? "it is a folder" : readFaultWords(fault);
    if (fault.real != 0) {
        EXPECT_TRUE(stillThere(fault, old));
    } else if (TempFolder::read(old) != bytes) {
        const std::string kept = keptAsideHolding(folder, name, bytes);
        ASSERT_FALSE(kept.empty()) << "the bytes of " << name << " are lost";
        said += ", and is kept as " + kept;
        EXPECT_EQ(run.log.capture->count(said), 1);
    }
    EXPECT_GE(run.log.capture->count(said), 1) << said;
    EXPECT_TRUE(anyShownHolds(run, said)) << said << "\n" << ::testing::PrintToString(run.shown());
}

// Every read of a settings file or backup that is there but cannot be read
// (no permission, an I/O error, a folder at its name) leaves its bytes as
// they were or keeps them aside whole, never writes over them, and says
// what it did in the log and the error list; so does the save that follows
// a later read.
TEST(SettingsReads, EveryReadOfAFileThatCannotBeReadKeepsItAndSaysSoInTheLogAndTheList)
{
    for (const ReadPathCase& row : kReadPaths) {
        for (const ReadFault& fault : kReadFaults) {
            if (fault.real == S_IFIFO) continue; // a folder stands for what is not a regular file
            SCOPED_TRACE(std::string(row.what) + ", " + fault.what);
            const StationFolder station;
            const std::string& file = station.file;
            const bool backup = readsTheBackup(row.path);
            const std::string old = backup ? file + ".bak" : file;
            const std::string bytes = backup ? kStationBackup : kStationFile;
            const bool atStart = row.path == ReadPath::StartFile || row.path == ReadPath::StartBackupBeside;
            if (row.path == ReadPath::StartFile || row.path == ReadPath::LaterFileWithBackup || backup)
                TempFolder::write(file + ".bak", kStationBackup);
            if (atStart) makeUnreadable(fault, old);
            SettingsRun run(station.home);
            ASSERT_TRUE(run.start());
            if (!atStart) makeUnreadable(fault, old);
            run.change("3");
            switch (row.path) {
            case ReadPath::StartFile:
            case ReadPath::StartBackupBeside:
                break;
            case ReadPath::SaveFile:
            case ReadPath::SaveBackup:
                EXPECT_EQ(run.settings.save(), fault.real == 0);
                break;
            case ReadPath::LaterFileWithBackup:
            case ReadPath::LaterFileAlone: {
                const IniMap read = run.settings.readAgain();
                EXPECT_EQ(lookupSetting(read, "Input sound card", "Gain", "none"),
                          row.path == ReadPath::LaterFileAlone ? "none" : "2");
                expectKeptAndSaid(run, fault, old, bytes);
                EXPECT_EQ(run.settings.save(), fault.real == 0);
                break;
            }
            }
            expectKeptAndSaid(run, fault, old, bytes);
        }
    }
}

} // namespace
