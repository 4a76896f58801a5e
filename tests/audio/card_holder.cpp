// Holds a virtual sound card until it is killed: the stand-in for a test
// process that dies without running its destructors.
#include "tools/virtual_soundcard/virtual_soundcard.h"

#include <cstdio>

#include <unistd.h>

int main()
{
    VirtualSoundcard card;
    if (!card.ready()) {
        std::fprintf(stderr, "%s\n", card.error().c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
