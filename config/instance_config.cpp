/*
 * Starts the logger with the configuration and releases the status and taps before stopping it.
 */
#include "config/instance_config.h"

TarvocomInstanceConfig::TarvocomInstanceConfig() { logger.start(); }

TarvocomInstanceConfig::~TarvocomInstanceConfig()
{
    std::atomic_store(&status, std::shared_ptr<TarvocomStatus>());
    waveSampleHook.reset();
    mpxSampleHook.reset();
    logger.stop();
}
