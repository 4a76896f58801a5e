// Preloaded into a test's program (LD_PRELOAD): the sound server refuses
// every client's activation, as one that ended while the client connected
// does. A client left so must never be touched again: libjack crashes
// closing it on a server that really ended, and this shim aborts, naming it.

#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

std::atomic<jack_client_t*> refused{nullptr};

} // namespace

extern "C" int jack_activate(jack_client_t* client)
{
    refused.store(client);
    return -1;
}

extern "C" int jack_client_close(jack_client_t* client)
{
    if (client != nullptr && client == refused.load()) {
        std::fputs("A client whose activation failed was closed\n", stderr);
        std::abort();
    }
    using Close = int (*)(jack_client_t*);
    static const auto libjack = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "jack_client_close"));
    return libjack(client);
}
