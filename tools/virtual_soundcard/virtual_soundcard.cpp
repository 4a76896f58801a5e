/*
 * Runs the sound card as a child process and talks to it over two pipes: the constructor spawns it
 * and waits for a "ready" line, and later requests write one command line and read one answer
 * line. The pid, the pipe ends and the unread bytes in pending_ are shared without a lock, so
 * calls on one object must not overlap. Closing the command pipe is the normal way to stop the
 * card, with killing its group as the fallback. Servers are found separately, by scanning /proc
 * for command lines that carry the server name.
 */
#include "tools/virtual_soundcard/virtual_soundcard.h"

#include "tools/virtual_soundcard/process_reaper.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// How long the card may take to bring its server up and its player's client
// onto it, on a machine with at most one runnable task a core; a loaded
// machine is given more, in proportion, up to kMaxLoadFactor times as long.
// A sanitizer's build on a machine at a load of 30 to 75 takes seconds for
// each step; every process a step starts (jackd, its probe, the player) waits
// its turn for a core behind every other runnable task.
constexpr double kCardWaitSeconds = 60.0;
constexpr double kMaxLoadFactor = 4.0;
// Beyond the card's own wait, which it says when it gives up: only a card
// that hangs is met by this.
constexpr auto kStartMargin = 30s;
constexpr auto kAnswerTimeout = 10s;
constexpr int kStopMilliseconds = 10000;

// The pid separates test processes and the counter separates cards within one: process 4321 gets
// the prefix plus 4321-0, then 4321-1. runningCardProcesses() relies on this form.
std::string uniqueServerName()
{
    static std::atomic<int> count{0};
    return VirtualSoundcard::kServerPrefix + std::to_string(getpid()) + "-" + std::to_string(count.fetch_add(1));
}

std::optional<uint64_t> field(const std::string& line, const std::string& name)
{
    // stoull stops at the first non-digit, so "cycles=12 frames=4096" gives 12 for cycles.
    const auto at = line.find(name + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(line.substr(at + name.size() + 1));
}

// A process's arguments, blank-separated; empty when it has just gone (its
// files then fail to read, which streams would throw for).
std::string readCommandLine(const std::filesystem::path& path)
{
    std::string text;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(file, buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(file);
    // The kernel ends each argument with a NUL byte, so the last one gets a blank after it too,
    // and serverPids() can match a name between blanks.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Calls found(pid, command line) for each process of this user.
template <class Found>
void forEachOwnProcess(Found found)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        struct stat status {};
        if (stat(entry.path().c_str(), &status) != 0 || status.st_uid != getuid()) continue;
        const std::string name = entry.path().filename().string();
        // Only all-digit names are pids; the check also keeps stol from throwing on "self", which
        // passes the owner test.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        found(static_cast<pid_t>(std::stol(name)), readCommandLine(entry.path() / "cmdline"));
    }
}

// The card's wait on this machine now: kCardWaitSeconds scaled by the
// runnable tasks a core over the last minute.
double cardWaitSeconds()
{
    double load = 0.0;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (getloadavg(&load, 1) != 1 || cores <= 0) return kCardWaitSeconds;
    // On 8 cores, a load of 20 gives a factor of 2.5 and 150 s; a load of 4 is raised to 1.0 (60
    // s), and one of 75 is cut to 4.0 (240 s).
    return kCardWaitSeconds * std::clamp(load / static_cast<double>(cores), 1.0, kMaxLoadFactor);
}

std::optional<PlayerCounts> parseCounts(const std::string& line)
{
    const auto cycles = field(line, "cycles"), frames = field(line, "frames"), xruns = field(line, "xruns"),
               lost = field(line, "lost"), stalls = field(line, "stalls");
    if (!cycles || !frames || !xruns || !lost || !stalls) return std::nullopt;
    return PlayerCounts{*cycles, *frames, *xruns, *lost, *stalls};
}

} // namespace

VirtualSoundcard::VirtualSoundcard(const VirtualSoundcardOptions& options)
    : serverName_(options.serverName.empty() ? uniqueServerName() : options.serverName)
{
    // After a failed start the object still exists: stop() releases what was opened, while error_
    // keeps the reason and ready() returns false.
    if (!start(options)) stop();
}

VirtualSoundcard::~VirtualSoundcard()
{
    stop();
    // Runs after stop(), and only if no server holds the name by then. The local card is built and
    // destroyed within this statement; its own serverKilled_ is false, so its destructor does not
    // start yet another.
    if (serverKilled_ && serverPids().empty()) VirtualSoundcard reclaim({.serverName = serverName_});
}

bool VirtualSoundcard::start(const VirtualSoundcardOptions& options)
{
    const double waitSeconds = options.waitSeconds > 0.0 ? options.waitSeconds : cardWaitSeconds();
    std::vector<std::string> args{TARVO_VIRTUAL_SOUNDCARD, "--server", serverName_};
    if (!options.joinAs.empty()) args = {TARVO_VIRTUAL_SOUNDCARD, "--join", serverName_, "--client", options.joinAs};
    args.insert(args.end(), {"--wait", std::to_string(waitSeconds)});
    if (!options.composite.empty()) args.insert(args.end(), {"--composite", options.composite});
    if (options.asynchronous) args.emplace_back("--async");
    // argv points into the strings of args, so args must not change from here until posix_spawn
    // returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int toCard[2], fromCard[2];
    // Close-on-exec keeps these descriptors out of other programs we start: a stray copy of the
    // command pipe's write end would hide our close from the card. The dup2 copies on 0 and 1 lose
    // the flag and stay open in it.
    if (pipe2(toCard, O_CLOEXEC) != 0 || pipe2(fromCard, O_CLOEXEC) != 0) {
        error_ = "cannot create the card's pipes";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toCard[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromCard[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the card lead a new group whose id is its own pid, which endProcessGroup(pid_)
    // needs.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the answer pipe's write end still open, readLine() would see no end of file
    // when the card exits, only its timeout.
    close(toCard[0]);
    close(fromCard[1]);
    // Stored before the spawn result is checked, so that stop() closes them after a failed spawn
    // too.
    commands_ = toCard[1];
    answers_ = fromCard[0];
    if (pid_ <= 0) {
        error_ = std::string("cannot start ") + TARVO_VIRTUAL_SOUNDCARD;
        return false;
    }
    const auto startTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(waitSeconds) + kStartMargin);
    const auto line = readLine(startTimeout);
    if (line && line->rfind("ready " + serverName_ + " ", 0) == 0) return true;
    error_ = "the virtual sound card did not come up: " + whyNotUp(line, startTimeout);
    return false;
}

std::string VirtualSoundcard::whyNotUp(const std::optional<std::string>& line, std::chrono::milliseconds waited)
{
    if (line && line->rfind("failed ", 0) == 0) return line->substr(7);
    if (line) return "it answered \"" + line->substr(0, 200) + "\"";
    int status = 0;
    // readLine() gives no line both on a timeout and on a closed pipe; a reap without waiting
    // tells a hung card from one that ended.
    if (!reapWithin(pid_, 0, status))
        return "no answer within " + std::to_string(waited.count() / 1000) + " s (the card hangs)";
    // The child is reaped, so its pid may be reused: stop() must not wait for it or signal it.
    pid_ = -1;
    if (WIFEXITED(status)) return "it ended with " + std::to_string(WEXITSTATUS(status)) + " before it was ready";
    return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) + " before it was ready";
}

void VirtualSoundcard::stop()
{
    if (commands_ >= 0) close(commands_);
    commands_ = -1;
    if (pid_ > 0) {
        int status = 0;
        // The closed input stops the card in order; a hung card is killed.
        if (!reapWithin(pid_, kStopMilliseconds, status)) endProcessGroup(pid_);
    }
    pid_ = -1;
    // Closed only once the card is gone, so that it can still write answers while it stops.
    if (answers_ >= 0) close(answers_);
    answers_ = -1;
}

// The deadline is fixed once, so partial reads do not extend the wait. Bytes after the newline
// stay for the next call: "ok\ncyc" returns "ok" and keeps "cyc". A timeout, a poll or read error
// and end of file all give nullopt.
std::optional<std::string> VirtualSoundcard::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{answers_, POLLIN, 0};
        // The test for time left must come before poll, which waits without limit on a negative
        // timeout.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[256];
        const ssize_t got = read(answers_, buffer, sizeof(buffer));
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> VirtualSoundcard::request(const std::string& command)
{
    if (commands_ < 0) return std::nullopt;
    const std::string line = command + "\n";
    if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    return readLine(kAnswerTimeout);
}

std::optional<PlayerCounts> VirtualSoundcard::playerCounts()
{
    const auto line = request("status");
    return line ? parseCounts(*line) : std::nullopt;
}

bool VirtualSoundcard::stallPlayer(uint32_t milliseconds)
{
    // An empty optional is unequal to "ok", so a missing answer counts as failure.
    return request("stall " + std::to_string(milliseconds)) == "ok";
}

// lostFrames alone decides; stalls and xruns only go into the text. A card that does not answer
// also gives player = false, so the flag alone does not prove the player's output complete.
GapAttribution VirtualSoundcard::attributeGap()
{
    const auto counts = playerCounts();
    if (!counts) return {false, "the virtual sound card does not answer"};
    std::ostringstream text;
    const bool player = counts->lostFrames > 0;
    if (player)
        text << "the player lost " << counts->lostFrames << " frames (" << counts->stalls << " stalls, "
             << counts->xruns << " xruns): its own output was incomplete";
    else
        text << "the player's output was complete (" << counts->cycles << " cycles, " << counts->xruns
             << " xruns): the samples were lost after the sound card";
    return {player, text.str()};
}

std::vector<pid_t> VirtualSoundcard::serverPids() const
{
    // The server's command line names it: "jackd ... -n NAME -d dummy ...".
    const std::string mark = " -n " + serverName_ + " ";
    std::vector<pid_t> pids;
    forEachOwnProcess([&](pid_t pid, const std::string& commandLine) {
        // The path at the start leaves out the card process, which carries the name too, and the
        // blanks around the name keep 4321-1 from matching 4321-10.
        if (commandLine.rfind("/usr/bin/jackd ", 0) == 0 && commandLine.find(mark) != std::string::npos)
            pids.push_back(pid);
    });
    return pids;
}

bool VirtualSoundcard::killServer()
{
    bool killed = false;
    // kill comes before "|| killed", so each pid is signalled even after one has succeeded.
    for (const pid_t pid : serverPids()) killed = kill(pid, SIGKILL) == 0 || killed;
    serverKilled_ = serverKilled_ || killed;
    return killed;
}

bool VirtualSoundcard::running()
{
    int status = 0;
    if (pid_ <= 0 || reapWithin(pid_, 0, status)) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string runningCardProcesses(pid_t owner)
{
    // The closing dash keeps owner 12 from matching the cards of owner 123.
    const std::string mark = VirtualSoundcard::kServerPrefix + std::to_string(owner) + "-";
    std::string found;
    forEachOwnProcess([&](pid_t pid, const std::string& commandLine) {
        if (commandLine.find(mark) != std::string::npos) found += std::to_string(pid) + ": " + commandLine + "\n";
    });
    return found;
}
