// tarvo_rds_decoder: decodes the RDS groups of a composite WAV file (mono
// 32-bit float, as the composite generator writes and the encoder taps).
//
//   tarvo_rds_decoder FILE.wav
//
// Prints one line per group (its four blocks, "!" after a block whose
// checkword is wrong), then the programme service name and radio text.

#include "tools/composite_generator/wav_file.h"
#include "tools/rds_decoder/rds_block_sync.h"
#include "tools/rds_decoder/rds_demodulator.h"
#include "tools/rds_decoder/rds_station_text.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.wav\n", argv[0]);
        return 2;
    }
    uint32_t rate = 0;
    std::vector<float> composite;
    const std::string error = readFloatWav(argv[1], rate, composite);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    RdsBlockSync sync;
    for (bool symbol : demodulateRdsSymbols(composite, rate)) sync.pushSymbol(symbol);
    RdsStationText text;
    for (const ReceivedGroup& group : sync.groups()) {
        std::printf("%10llu", static_cast<unsigned long long>(group.firstBit));
        for (int b = 0; b < 4; ++b) std::printf(" %04X%s", group.blocks[b], group.valid[b] ? " " : "!");
        std::printf(" %u%c\n", rdsGroupType(group), rdsVersionB(group) ? 'B' : 'A');
        text.take(group);
    }
    std::printf("groups %zu\nPS \"%s\"\nRT \"%s\"\n", sync.groups().size(), text.ps.c_str(), text.radioTextShown().c_str());
    return 0;
}
