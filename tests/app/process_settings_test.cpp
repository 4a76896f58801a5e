#include "app/config_paths.h"
#include "app/process_settings.h"
#include "app/settings_file_writes.h"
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
#include <atomic>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using SettingsWrites::Step;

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
        SettingsWrites::setFaultForTests(seamFault);
    }
    ~FaultSwitch()
    {
        seamError = 0;
        SettingsWrites::setFaultForTests(nullptr);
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

    // As the process starts: the lock, the load, the save of what the load marked.
    void start()
    {
        ASSERT_TRUE(settings.lock(environment));
        paths.locate(environment);
        settings.attach(paths, log.config, tree);
        settings.load(-1);
        settings.saveIfChanged();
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
    step("the start", atStart, atStart && (fault.failsTheCheck || when.onlyBackup), [&] { run.start(); });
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
    run.start();
    ASSERT_EQ(failing.count("changes will not be kept"), 1u);
    // The first try names the write that failed in the entry's place; the next adds nothing.
    run.settings.saveAgainWhileFailing();
    EXPECT_EQ(failing.count("Failed to save settings (cannot write the new copy"), 1u);
    run.list.takeClientChanges(0);
    run.settings.saveAgainWhileFailing();
    EXPECT_FALSE(run.list.takeClientChanges(0));
    EXPECT_EQ(failing.count("changes will not be kept"), 1u);
    EXPECT_EQ(TempFolder::read(failing.file), "[Input sound card]\r\nGain=4\r\n");

    failing.faults.set(false);
    run.settings.saveAgainWhileFailing();
    EXPECT_EQ(failing.count("changes will not be kept"), 0u);
    EXPECT_EQ(failing.count("Settings are saved again"), 1u);
    EXPECT_NE(TempFolder::read(failing.file).find("\r\nGain=4\r\n"), std::string::npos);

    failing.faults.set(true);
    run.list.takeClientChanges(0);
    run.settings.saveAgainWhileFailing();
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
    run.start();
    ASSERT_EQ(failing.count("changes will not be kept"), 1u);
    failing.faults.set(false);
    ASSERT_TRUE(run.settings.save());
    EXPECT_TRUE(run.settings.saveAtStop());
    run.log.flushLog();
    EXPECT_EQ(run.log.capture->count("are lost"), 0);
}

// Saves on a flaky disk: each episode ends with one entry that says saves
// work again, which takes the place of the one the episode before left, so
// that the list holds one whatever the number of episodes.
TEST(SettingsSaves, EpisodesLeaveOneSavedAgainEntry)
{
    FailingRun failing;
    SettingsRun& run = failing.run;
    run.start();
    for (int episode = 0; episode < 10; ++episode) {
        failing.faults.set(true);
        run.change(episode % 2 == 0 ? "2" : "3");
        EXPECT_FALSE(run.settings.save());
        failing.faults.set(false);
        EXPECT_TRUE(run.settings.save());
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
    run.start();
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
