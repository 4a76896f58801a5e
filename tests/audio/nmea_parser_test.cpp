/*
 * Feeds scripted byte chunks to an NmeaParser and compares the callbacks it makes with a table of
 * expected ones. Each row pairs timed reads with the results they should produce, in order, so
 * sentence splitting, checksums, time fields and burst grouping share one loop. Reads are stamped
 * in milliseconds relative to a fixed base, and the reported burst start is converted back to that
 * scale before the comparison. Each row gets a new parser, so burst state from one row cannot
 * affect the next.
 */
#include "audio/gps/nmea_parser.h"
#include "nmea_test_sentences.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using Outcome = NmeaParser::Outcome;

// One call to feed: the bytes may be part of a sentence, a whole one or several.
struct Chunk {
    int64_t atMs;
    std::string bytes;
};

// One expected callback. A sentence that should be skipped or ignored has no entry, so an empty
// list means that the parser must stay silent.
struct Expected {
    Outcome outcome;
    // Second of the day without the fraction: 12:35:19 gives 12 * 3600 + 35 * 60 + 19 = 45319, and
    // 235959.99 gives 86399.
    uint32_t code;
    // Time of the read that brought the burst's first $, not of the read that completed the
    // sentence.
    int64_t burstMs;
};

struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    std::vector<Expected> expected;
};

// The GGA and RMC times differ by one second, so code 45319 or 45320 shows which of the two was
// accepted.
const std::string kGga = nmea("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kRmc = nmea("GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
const std::string kGsa = nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");

// The bytes of text as a line at baud delivers them, in reads of 8 bytes from atMs on.
std::vector<Chunk> atBaud(const std::string& text, int baud, int64_t atMs)
{
    std::vector<Chunk> chunks;
    // A byte takes 10 bits on the line, hence 10'000 for milliseconds. A read is stamped when its
    // eighth byte is in: at 4800 baud the first is at 80'000 / 4800 = 16 ms and the second at 33
    // ms. A shorter last read is stamped as if it were full.
    for (std::size_t at = 0; at < text.size(); at += 8)
        chunks.push_back({atMs + static_cast<int64_t>((at + 8) * 10'000 / static_cast<std::size_t>(baud)),
                          text.substr(at, 8)});
    return chunks;
}

TEST(NmeaParserTest, CaseTable)
{
    const std::string longSentence =
        nmea("GNRMC,000001.000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,V,extra,fields,that,run,long");
    std::string lowerCaseSum = nmea("GPZDA,201530.00,04,07,2002,00,00");
    for (char& c : lowerCaseSum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowerCaseSum.replace(0, 6, "$GPZDA"); // the identifier stays as it is
    // A burst yields at most one accepted sentence, and silence of more than 150 ms starts a new
    // one. In the silence row, the GGA at 200 follows bytes at 100 and is skipped, while the $ at
    // 400 comes 200 ms after the last byte and opens a burst that keeps start 400 although its
    // sentence ends at 460.
    const Case cases[] = {
        {"one GGA, evaluated at its line end", {{0, kGga}}, {{Outcome::Accepted, 45319, 0}}},
        {"GGA then an unrecognised sentence", {{0, kGga + kGsa}}, {{Outcome::Accepted, 45319, 0}}},
        {"RMC first: GGA in the same burst is skipped", {{0, kRmc + kGga}}, {{Outcome::Accepted, 45320, 0}}},
        {"a new burst unlocks",
         {{0, kRmc + kGga}, {1000, kGga}},
         {{Outcome::Accepted, 45320, 0}, {Outcome::Accepted, 45319, 1000}}},
        {"a $ within 0.15 s continues the burst", {{0, kRmc}, {150, kGga}}, {{Outcome::Accepted, 45320, 0}}},
        {"the gap is silence since the last byte, not time since the last $",
         {{0, kRmc.substr(0, 20)}, {100, kRmc.substr(20)}, {200, kGga}, {400, kRmc.substr(0, 20)}, {460, kRmc.substr(20)}},
         {{Outcome::Accepted, 45320, 0}, {Outcome::Accepted, 45320, 400}}},
        {"at 4800 baud a burst of two sentences outlasts the gap but stays one burst",
         atBaud(kGga + kRmc, 4800, 0),
         {{Outcome::Accepted, 45319, 16}}},
        {"a corrupted first sentence does not lock the burst",
         {{0, "$GPGGA,123519,4807.038,N*00\r\n" + kRmc + kGga}},
         {{Outcome::BadChecksum, 0, 0}, {Outcome::Accepted, 45320, 0}}},
        {"a sentence split over two reads keeps its own burst",
         {{0, kRmc.substr(0, 12)}, {40, kRmc.substr(12)}},
         {{Outcome::Accepted, 45320, 0}}},
        {"a split header", {{0, kGga.substr(0, 3)}, {10, kGga.substr(3)}}, {{Outcome::Accepted, 45319, 0}}},
        {"ended by the next $ without a line end",
         {{0, kGga.substr(0, kGga.size() - 2) + "$GPGSV,1"}},
         {{Outcome::Accepted, 45319, 0}}},
        {"wrong checksum", {{0, "$GPGGA,123519,4807.038,N*00\r\n"}}, {{Outcome::BadChecksum, 0, 0}}},
        {"checksum in lower case", {{0, lowerCaseSum}}, {{Outcome::Accepted, 72930, 0}}},
        {"no checksum", {{0, "$GAZDA,235959,01,01,2024,,\r\n"}}, {{Outcome::Accepted, 86399, 0}}},
        {"midnight", {{0, nmea("GLRMC,000000.00,A,,,,,,,010124,,")}}, {{Outcome::Accepted, 0, 0}}},
        {"no time yet", {{0, nmea("GPGGA,,,,,,0,00,99.99,,,,,,")}}, {{Outcome::NoTime, 0, 0}}},
        {"identifier followed at once by the next $", {{0, "$GPRMC$GPGSV\r\n"}}, {{Outcome::NoTime, 0, 0}}},
        {"unrecognised talkers and sentences", {{0, nmea("GBGGA,123519,,") + nmea("GPGSV,123519")}}, {}},
        {"an overlong sentence uses its first field", {{0, longSentence}}, {{Outcome::Accepted, 1, 0}}},
        // Impossible times carry no second rather than one wrapped round the day.
        {"99:99:99", {{0, nmea("GPRMC,999999.00,A,,,,,,,010124,,")}}, {{Outcome::NoTime, 0, 0}}},
        {"hour 24", {{0, nmea("GPRMC,240000.00,A,,,,,,,010124,,")}}, {{Outcome::NoTime, 0, 0}}},
        {"minute 60", {{0, nmea("GPRMC,126000.00,A,,,,,,,010124,,")}}, {{Outcome::NoTime, 0, 0}}},
        {"second 60", {{0, nmea("GPRMC,120060.00,A,,,,,,,010124,,")}}, {{Outcome::NoTime, 0, 0}}},
        {"the last second of the day", {{0, nmea("GPRMC,235959.99,A,,,,,,,010124,,")}}, {{Outcome::Accepted, 86399, 0}}},
    };
    for (const Case& c : cases) {
        NmeaParser parser;
        std::vector<Expected> got;
        for (const Chunk& chunk : c.chunks)
            parser.feed(chunk.bytes.data(), chunk.bytes.size(), 5'000'000'000 + chunk.atMs * 1'000'000,
                        [&](Outcome outcome, const NmeaParser::Sentence& s) {
                            // Undoes the offset and scaling applied to the read time:
                            // 5'400'000'000 ns becomes 400.
                            got.push_back({outcome, s.code, (s.burstStartNs - 5'000'000'000) / 1'000'000});
                        });
        // Must stop the test here, because the loop below indexes both lists with the same i.
        // Later rows then do not run.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].outcome, c.expected[i].outcome) << c.what;
            // For BadChecksum and NoTime just the outcome is compared; the zeros in those rows are
            // fillers.
            if (got[i].outcome != Outcome::Accepted) continue;
            EXPECT_EQ(got[i].code, c.expected[i].code) << c.what;
            EXPECT_EQ(got[i].burstMs, c.expected[i].burstMs) << c.what;
        }
    }
}

} // namespace
