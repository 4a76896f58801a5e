#include "audio/device/jack_server_watch.h"

#include <jack/jack.h>

#include <string_view>

namespace {

constexpr std::string_view kJackDeviceSuffix = " (JACK Audio Connection Kit)";

bool hasOutputPorts(jack_client_t* client, const std::string& owner)
{
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const std::string prefix = owner + ":";
    bool found = false;
    for (const char** port = ports; *port != nullptr && !found; ++port)
        found = std::string_view(*port).substr(0, prefix.size()) == prefix;
    jack_free(static_cast<void*>(ports));
    return found;
}

} // namespace

JackServerWatch::JackServerWatch(std::function<void()> onEnded, std::chrono::milliseconds settleLimit)
    : onEnded_(std::move(onEnded)), settleLimit_(settleLimit)
{
    jack_status_t status{};
    client_ = jack_client_open("tarvocom-watch", JackNoStartServer, &status);
    if (!client_) return;
    jack_on_shutdown(client_, &JackServerWatch::serverEnded, this);
    // Graph notices reach active clients only; without a process callback
    // the client takes no part in the processing cycle. Should activation
    // fail, the end of the server is still heard and a settle waits its limit.
    jack_set_graph_order_callback(client_, &JackServerWatch::graphOrderChanged, this);
    jack_activate(client_);
}

JackServerWatch::~JackServerWatch()
{
    if (client_) jack_client_close(client_);
}

bool JackServerWatch::settle(const std::function<void()>& change)
{
    std::unique_lock lock(graphMutex_);
    const uint64_t before = announcements_;
    lock.unlock();
    change();
    if (!client_) return false;
    // The server takes a change into its graph at the start of a cycle after
    // it, so an announcement made in the cycle of the change itself is the
    // end of an earlier one.
    const jack_nframes_t changedIn = jack_last_frame_time(client_);
    lock.lock();
    return graphChanged_.wait_for(lock, settleLimit_,
                                  [&] { return announcements_ != before && lastAnnouncedIn_ != changedIn; });
}

std::optional<bool> JackServerWatch::hasInputDevice(const std::string& label)
{
    const std::string_view name(label);
    if (name.size() <= kJackDeviceSuffix.size() || name.substr(name.size() - kJackDeviceSuffix.size()) != kJackDeviceSuffix)
        return std::nullopt;
    const std::string owner(name.substr(0, name.size() - kJackDeviceSuffix.size()));
    if (client_) return hasOutputPorts(client_, owner);
    // No server at the initialisation: a short-lived client asks one that
    // may have started since; without a server the open fails at once.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("tarvocom-probe", JackNoStartServer, &status);
    if (!probe) return false;
    const bool found = hasOutputPorts(probe, owner);
    jack_client_close(probe);
    return found;
}

void JackServerWatch::serverEnded(void* self) { static_cast<JackServerWatch*>(self)->onEnded_(); }

int JackServerWatch::graphOrderChanged(void* self)
{
    auto* watch = static_cast<JackServerWatch*>(self);
    {
        std::lock_guard lock(watch->graphMutex_);
        ++watch->announcements_;
        watch->lastAnnouncedIn_ = jack_last_frame_time(watch->client_);
    }
    watch->graphChanged_.notify_all();
    return 0;
}
