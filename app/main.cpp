#include "config/instance_config.h"
#include "platform/auto_reset_event.h"
#include "platform/fp_mode.h"
#include "platform/termination_signals.h"

#include <cstdio>
#include <memory>

int main()
{
    platform::TerminationSignals::blockInCallingThread();
    platform::setFlushToZero(true);
    std::printf("This is Tarvocom 4.0.1/build 16b78164.\n");
    std::fflush(stdout);

    auto config = std::make_shared<TarvocomInstanceConfig>();
    platform::AutoResetEvent stopEvent;
    {
        platform::TerminationSignals signals([&](int) {
            config->getLogger().log(1, TarvoLogger::LogLevel::Info, "Received interrupt signal, shutting down");
            stopEvent.set();
        });
        stopEvent.wait();
    }
    return 0;
}
