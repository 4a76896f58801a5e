#pragma once

class TarvocomInstanceConfig;

// Initialises libsodium once per process; when it cannot be initialised the
// process cannot protect its stream and ends with status 1.
void initializeSodium(TarvocomInstanceConfig* config);
