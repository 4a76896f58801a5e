// tarvo_composite_generator: writes a 192 kHz FM stereo composite with pilot
// and RDS as a mono 32-bit float WAV file, for feeding the encoder through a
// virtual sound card.
//
//   tarvo_composite_generator --out FILE [--seconds S] [--left HZ:AMP] [--right HZ:AMP]
//       [--music FILE [--music-start S]] [--stereo-input FILE] [--pilot-hz HZ]
//       [--pilot-amplitude A] [--gain G] [--rds-bits 0110...] [--rds-amplitude A] [--rds-cosine]
//
// --music decodes a stretch of a music file with sox instead of the tones.
// --stereo-input takes raw interleaved 32-bit float left/right samples at
// 192 kHz instead; it sets the length when --seconds is not given.
// Without --rds-bits the RDS carries the test station's fixed cycle of groups
// 0A and 2A (PI 7A01, PS "TARVOCOM", a radio text), and the length is rounded
// up to whole loops of that cycle so that a player can loop the file without
// a seam in the pilot or the RDS.

#include "tools/composite_generator/composite_generator.h"
#include "tools/composite_generator/music_reader.h"
#include "tools/composite_generator/rds_groups.h"
#include "tools/composite_generator/wav_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string out;
    double seconds = 0.0;
    double leftHz = 1000.0, leftAmplitude = 0.5;
    double rightHz = 0.0, rightAmplitude = 0.0;
    std::string stereoInput;
    MusicSlice music;
    std::vector<bool> rdsBits;
    CompositeSettings settings;
};

bool parseTone(const std::string& text, double& hz, double& amplitude)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    hz = std::atof(text.substr(0, colon).c_str());
    amplitude = std::atof(text.substr(colon + 1).c_str());
    return true;
}

bool parseBits(const std::string& text, std::vector<bool>& bits)
{
    bits.clear();
    for (char c : text) {
        if (c != '0' && c != '1') return false;
        bits.push_back(c == '1');
    }
    return !bits.empty();
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--rds-cosine") {
            options.settings.rdsOnCosine = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (name == "--out") options.out = value;
        else if (name == "--seconds") options.seconds = std::atof(value.c_str());
        else if (name == "--left") { if (!parseTone(value, options.leftHz, options.leftAmplitude)) return false; }
        else if (name == "--right") { if (!parseTone(value, options.rightHz, options.rightAmplitude)) return false; }
        else if (name == "--stereo-input") options.stereoInput = value;
        else if (name == "--music") options.music.path = value;
        else if (name == "--music-start") options.music.startSeconds = std::atof(value.c_str());
        else if (name == "--pilot-hz") options.settings.pilotFrequency = std::atof(value.c_str());
        else if (name == "--pilot-amplitude") options.settings.pilotAmplitude = std::atof(value.c_str());
        else if (name == "--gain") options.settings.audioGain = std::atof(value.c_str());
        else if (name == "--rds-amplitude") options.settings.rdsAmplitude = std::atof(value.c_str());
        else if (name == "--rds-bits") { if (!parseBits(value, options.rdsBits)) return false; }
        else return false;
    }
    return !options.out.empty() && (options.seconds > 0.0 || !options.stereoInput.empty());
}

bool readStereo(const std::string& path, std::vector<float>& left, std::vector<float>& right)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    float pair[2];
    while (file.read(reinterpret_cast<char*>(pair), sizeof(pair))) {
        left.push_back(pair[0]);
        right.push_back(pair[1]);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --out FILE [--seconds S] [--left HZ:AMP] [--right HZ:AMP]\n"
                             "       [--music FILE [--music-start S]] [--stereo-input FILE] [--pilot-hz HZ]\n"
                             "       [--pilot-amplitude A] [--gain G] [--rds-bits 0110...] [--rds-amplitude A] [--rds-cosine]\n",
                     argv[0]);
        return 2;
    }
    const double rate = options.settings.sampleRate;
    std::vector<float> left;
    std::vector<float> right;
    if (!options.stereoInput.empty()) {
        if (!readStereo(options.stereoInput, left, right)) {
            std::fprintf(stderr, "cannot read %s\n", options.stereoInput.c_str());
            return 1;
        }
    }
    std::size_t count = options.seconds > 0.0 ? static_cast<std::size_t>(options.seconds * rate) : left.size();
    if (options.rdsBits.empty()) {
        options.rdsBits = rdsSeamlessLoopBits(rdsGroupCycle(RdsStation{}));
        const std::size_t loop = rdsLoopSamples(options.rdsBits);
        count = (count + loop - 1) / loop * loop;
    }
    if (!options.music.path.empty()) {
        const std::string error = readMusic(options.music, rate, count, left, right);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } else if (options.stereoInput.empty()) {
        left = tone(options.leftHz, options.leftAmplitude, rate, count);
        right = tone(options.rightHz, options.rightAmplitude, rate, count);
    }
    left.resize(count, 0.0f);
    right.resize(count, 0.0f);

    const std::vector<float> rds = rdsBaseband(options.rdsBits, rate, count);
    std::vector<float> composite(count);
    CompositeGenerator generator(options.settings);
    generator.generate(left.data(), right.data(), nullptr, rds.data(), composite.data(), count);
    if (!writeFloatWav(options.out, static_cast<uint32_t>(rate), composite)) {
        std::fprintf(stderr, "cannot write %s\n", options.out.c_str());
        return 1;
    }
    return 0;
}
