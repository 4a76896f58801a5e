// Preloaded into the encoder by a test (LD_PRELOAD): libjack's close of a
// client that never returns, as libjack's own close can wait for good once
// a client's notification thread was cancelled holding its process-wide
// lock. Once the file that TARVO_CLOSE_HANG_ARMED names exists, the close of
// every client whose name begins with TARVO_CLOSE_HANG_CLIENTS waits for
// good; every other close, and every close before, goes on to libjack.

#include <jack/jack.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Never set in the encoder, which reads none of them.
const char* variable(const char* name) { return std::getenv(name); } // NOLINT(concurrency-mt-unsafe)

bool hangs(jack_client_t* client)
{
    const char* armed = variable("TARVO_CLOSE_HANG_ARMED");
    const char* clients = variable("TARVO_CLOSE_HANG_CLIENTS");
    if (armed == nullptr || clients == nullptr || client == nullptr || access(armed, F_OK) != 0) return false;
    const char* name = jack_get_client_name(client);
    return name != nullptr && std::strncmp(name, clients, std::strlen(clients)) == 0;
}

} // namespace

extern "C" int jack_client_close(jack_client_t* client)
{
    if (hangs(client))
        for (;;) pause();
    using Close = int (*)(jack_client_t*);
    static const auto libjack = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "jack_client_close"));
    return libjack(client);
}
