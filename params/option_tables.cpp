/*
 * Holds the fixed choice lists for bit rates, noise levels, stream versions and NMEA devices as
 * constant arrays, and wraps each array in an OptionTable that other code reaches through the
 * header. A table carries only a pointer and a count, so the entries stay in static storage and
 * are not copied. Number, stored text and label are separate in an entry: changing a stored text
 * leaves settings files that hold the old one without a match.
 */
#include "params/option_tables.h"

#include <iterator>

namespace {

// These five rates also open kBitRatesV2 with the same stored texts, so a choice saved from this
// list is found there too; the reverse fails from 448 up.
constexpr OptionEntry kBitRatesV1[] = {
    {320, "320", "320 kbit/s (standard)"}, {340, "340", "340 kbit/s"}, {360, "360", "360 kbit/s"},
    {384, "384", "384 kbit/s"},            {400, "400", "400 kbit/s"},
};

constexpr OptionEntry kBitRatesV2[] = {
    {320, "320", "320 kbit/s (standard)"},   {340, "340", "340 kbit/s"},
    {360, "360", "360 kbit/s"},              {384, "384", "384 kbit/s"},
    {400, "400", "400 kbit/s"},              {448, "448", "448 kbit/s"},
    {512, "512", "512 kbit/s"},              {576, "576", "576 kbit/s"},
    {640, "640", "640 kbit/s (Version 4+)"}, {704, "704", "704 kbit/s (Version 4+)"},
    {768, "768", "768 kbit/s (Version 4+)"}, {800, "800", "800 kbit/s (Version 4+)"},
};

// Has no 340, 360 or 400, so a text saved from one of the two lists above may match nothing here.
constexpr OptionEntry kBitRatesPlus[] = {
    {176, "176", "176 kbit/s (low quality), requires decoder support"},
    {192, "192", "192 kbit/s (medium quality), requires decoder support"},
    {224, "224", "224 kbit/s (medium quality), requires decoder support"},
    {256, "256", "256 kbit/s, requires decoder support"},
    {288, "288", "288 kbit/s, requires decoder support"},
    {320, "320", "320 kbit/s, compatible with non-Tarvocom+ decoders"},
    {384, "384", "384 kbit/s, compatible with non-Tarvocom+ decoders"},
    {448, "448", "448 kbit/s, compatible with non-Tarvocom+ decoders"},
    {512, "512", "512 kbit/s, compatible with non-Tarvocom+ decoders"},
    {576, "576", "576 kbit/s, compatible with non-Tarvocom+ decoders"},
    {640, "640", "640 kbit/s, compatible with non-Tarvocom+ decoders"},
    {704, "704", "704 kbit/s, compatible with non-Tarvocom+ decoders"},
    {768, "768", "768 kbit/s, compatible with non-Tarvocom+ decoders"},
    {800, "800", "800 kbit/s, compatible with non-Tarvocom+ decoders"},
};

// After the 0 entry this repeats the rates of kBitRatesPlus; a rate added to one list has to be
// added to the other to keep them alike.
constexpr OptionEntry kVbrMaximum[] = {
    {0, "0", "Follow main"},
    {176, "176", "176 kbit/s (low quality)"},
    {192, "192", "192 kbit/s (medium quality)"},
    {224, "224", "224 kbit/s (medium quality)"},
    {256, "256", "256 kbit/s"},
    {288, "288", "288 kbit/s"},
    {320, "320", "320 kbit/s"},
    {384, "384", "384 kbit/s"},
    {448, "448", "448 kbit/s"},
    {512, "512", "512 kbit/s"},
    {576, "576", "576 kbit/s"},
    {640, "640", "640 kbit/s"},
    {704, "704", "704 kbit/s"},
    {768, "768", "768 kbit/s"},
    {800, "800", "800 kbit/s"},
};

// The values follow 20 * log10(value / 65536): 256 gives about -48 dB and 1 about -96 dB. The
// settings file holds the dB text, not the number.
constexpr OptionEntry kVbrNoiseLevels[] = {
    {256, "-48 dB", "-48 dB (8 bits, cassette tape without noise reduction)"},
    {192, "-51 dB", "-51 dB"},
    {128, "-54 dB", "-54 dB (9 bits)"},
    {96, "-57 dB", "-57 dB"},
    {80, "-58 dB", "-58 dB (cassette tape with Dolby B noise reduction)"},
    {64, "-60 dB", "-60 dB (10 bits, LP)"},
    {48, "-63 dB", "-63 dB (cassette tape with Dolby C noise reduction)"},
    {32, "-66 dB", "-66 dB (11 bits)"},
    {24, "-69 dB", "-69 dB"},
    {16, "-72 dB", "-72 dB (12 bits)"},
    {12, "-75 dB", "-75 dB"},
    {8, "-78 dB", "-78 dB (13 bits)"},
    {6, "-81 dB", "-81 dB"},
    {4, "-84 dB", "-84 dB (14 bits)"},
    {3, "-86 dB", "-86 dB"},
    {2, "-90 dB", "-90 dB (15 bits)"},
    {1, "-96 dB", "-96 dB (16 bits, CD)"},
};

// The value is the stream format number; the texts count from 1.
constexpr OptionEntry kStreamVersions[] = {{0, "1", "1"}, {1, "2", "2"}, {2, "3", "3"}, {3, "4", "4"}};

// For the ports the value is the port number. The first entry is stored as "Other input" although
// its label differs.
constexpr OptionEntry kNmeaDevices[] = {
    {-1, "Other input", "Custom input"},
    {1, "COM1", "COM1"},   {2, "COM2", "COM2"},   {3, "COM3", "COM3"},   {4, "COM4", "COM4"},
    {5, "COM5", "COM5"},   {6, "COM6", "COM6"},   {7, "COM7", "COM7"},   {8, "COM8", "COM8"},
    {9, "COM9", "COM9"},   {10, "COM10", "COM10"}, {11, "COM11", "COM11"}, {12, "COM12", "COM12"},
    {13, "COM13", "COM13"}, {14, "COM14", "COM14"}, {15, "COM15", "COM15"},
};

// Taking the array by reference lets N be deduced, so the count follows the entries; a plain
// pointer does not compile.
template <std::size_t N>
constexpr OptionTable tableOf(const OptionEntry (&entries)[N])
{
    // The placeholder stays null, since these lists are never empty.
    return {entries, static_cast<int32_t>(N)};
}

} // namespace

// The initialisers are constant expressions, so the tables are filled before the constructors of
// global objects run.
const OptionTable bitRateOptionsV1 = tableOf(kBitRatesV1);
const OptionTable bitRateOptionsV2 = tableOf(kBitRatesV2);
const OptionTable bitRateOptionsPlus = tableOf(kBitRatesPlus);
const OptionTable vbrMaximumOptions = tableOf(kVbrMaximum);
const OptionTable vbrNoiseLevelOptions = tableOf(kVbrNoiseLevels);
const OptionTable streamVersionOptions = tableOf(kStreamVersions);
const OptionTable nmeaDeviceOptions = tableOf(kNmeaDevices);
