/*
 * Turns a slice of a music file into two float channels by running sox as a child process and
 * reading its standard output through a pipe. The argument list is built first, then the child is
 * spawned with the pipe's write end as its output, and the parent reads interleaved sample pairs.
 * The child's exit status is collected last, after the pipe has been read to its end.
 */
#include "tools/composite_generator/music_reader.h"

#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> soxArguments(const MusicSlice& slice, double sampleRate, std::size_t frames)
{
    // The same length goes to trim and to fade, so the fade-out ends where the trimmed slice ends.
    const std::string seconds = std::to_string(double(frames) / sampleRate);
    std::string cutoff = std::to_string(static_cast<long>(slice.bandwidthHz));
    cutoff.insert(cutoff.begin(), '-');  // sox's sinc: a low-pass at that frequency
    // The 6 dB cut ahead of the filter leaves headroom for its overshoot; the later normalising
    // gain sets the final peak.
    return {"sox", "-q", slice.path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2",
            "-r", std::to_string(static_cast<long>(sampleRate)), "-", "trim", std::to_string(slice.startSeconds),
            seconds, "gain", "-6", "sinc", cutoff, "gain", "-n", "-3", "fade", "t", "0.05", seconds, "0.05"};
}

pid_t spawnSox(const std::vector<std::string>& args, int output)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers refer to the strings in args, which must therefore stay alive and unchanged
    // until the spawn returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

std::string readMusic(const MusicSlice& slice, double sampleRate, std::size_t frames, std::vector<float>& left,
                      std::vector<float>& right)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "cannot create a pipe for sox";
    const pid_t pid = spawnSox(soxArguments(slice, sampleRate, frames), pipeEnds[1]);
    // The parent must drop its copy of the write end, or the reads below would never see the end
    // of the file.
    close(pipeEnds[1]);
    if (pid <= 0) {
        close(pipeEnds[0]);
        return "cannot start sox (Debian packages sox and libsox-fmt-all)";
    }
    // Zeros go in first, so a slice that runs past the end of the music keeps silence in its tail.
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    std::FILE* input = fdopen(pipeEnds[0], "rb");
    float pair[2];
    for (std::size_t i = 0; i < frames && std::fread(pair, sizeof(float), 2, input) == 2; ++i) {
        left[i] = pair[0];
        right[i] = pair[1];
    }
    while (std::fread(pair, sizeof(float), 2, input) == 2) {
        // sox may round the length up; it must not die of a closed pipe.
    }
    std::fclose(input);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "sox could not decode " + slice.path;
    return {};
}
