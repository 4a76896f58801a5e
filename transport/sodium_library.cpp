#include "transport/sodium_library.h"

#include "config/instance_config.h"

#include <sodium.h>

#include <cstdlib>

void initializeSodium(TarvocomInstanceConfig* config)
{
    if (sodium_init() >= 0) return;
    config->getLogger().log(1, TarvoLogger::LogLevel::Critical, "Failed to initialize sodium - cannot proceed!");
    config->getLogger().stop();
    std::exit(1); // NOLINT(concurrency-mt-unsafe): nothing can run without the library; the logger has stopped
}
