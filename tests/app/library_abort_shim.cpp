// Preloaded into the encoder by a test (LD_PRELOAD): an abort inside the
// sound library, where libjack and PortAudio's JACK host abort on a failed
// assertion. The first jack_get_ports call on the encoder's `PortAudio`
// thread after the test created the file that TARVO_ABORT_ARMED names takes
// that file away and aborts; every other call goes on to libjack. Taking the
// file makes the abort happen once, in one process, however many share it.

#include <jack/jack.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

bool onThePortAudioThread()
{
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "PortAudio") == 0;
}

bool takeTheArmedFile()
{
    const char* armed = std::getenv("TARVO_ABORT_ARMED"); // NOLINT(concurrency-mt-unsafe): never set in the encoder
    return armed != nullptr && unlink(armed) == 0;
}

} // namespace

extern "C" const char** jack_get_ports(jack_client_t* client, const char* portNamePattern, const char* typeNamePattern,
                                       unsigned long flags)
{
    if (onThePortAudioThread() && takeTheArmedFile()) std::abort();
    using GetPorts = const char** (*)(jack_client_t*, const char*, const char*, unsigned long);
    static const auto libjack = reinterpret_cast<GetPorts>(dlsym(RTLD_NEXT, "jack_get_ports"));
    return libjack(client, portNamePattern, typeNamePattern, flags);
}
