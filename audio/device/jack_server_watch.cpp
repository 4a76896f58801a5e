#include "audio/device/jack_server_watch.h"

#include "audio/device/jack_client_names.h"

#include <jack/jack.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kJackDeviceSuffix = " (JACK Audio Connection Kit)";

bool startsWith(std::string_view text, const std::string& prefix) { return text.substr(0, prefix.size()) == prefix; }

// The client a device label names: "<client> (JACK Audio Connection Kit)".
std::optional<std::string> jackClientOf(const std::string& label)
{
    const std::string_view name(label);
    if (name.size() <= kJackDeviceSuffix.size() || name.substr(name.size() - kJackDeviceSuffix.size()) != kJackDeviceSuffix)
        return std::nullopt;
    return std::string(name.substr(0, name.size() - kJackDeviceSuffix.size()));
}

// The audio ports of owner with these flags (JackPortIsOutput, JackPortIsInput), by their full names.
std::vector<std::string> portsOf(jack_client_t* client, const std::string& owner, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (ports == nullptr) return names;
    const std::string prefix = owner + ":";
    for (const char** port = ports; *port != nullptr; ++port)
        if (startsWith(*port, prefix)) names.emplace_back(*port);
    jack_free(static_cast<void*>(ports));
    return names;
}

// The ports connected to port.
std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& port)
{
    std::vector<std::string> names;
    const jack_port_t* handle = jack_port_by_name(client, port.c_str());
    const char** connections = handle == nullptr ? nullptr : jack_port_get_all_connections(client, handle);
    if (connections == nullptr) return names;
    for (const char** other = connections; *other != nullptr; ++other) names.emplace_back(*other);
    jack_free(static_cast<void*>(connections));
    return names;
}

} // namespace

JackServerWatch::JackServerWatch(Notices notices, std::function<std::string()> libraryClient,
                                 std::chrono::milliseconds settleLimit)
    : notices_(std::move(notices)), libraryClient_(std::move(libraryClient)), settleLimit_(settleLimit)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open(ownJackClientName("watch").c_str(), JackNoStartServer, &status);
    // A server that answered but refused the client (a server error: every
    // client place taken, or too busy) is asked once more; one that ended
    // meanwhile no longer answers at all (the server failed).
    if (!client && (status & JackServerError) != 0)
        client = jack_client_open(ownJackClientName("watch").c_str(), JackNoStartServer, &status);
    if (!client) {
        refusedWhileRunning_ = (status & JackServerError) != 0 && (status & JackServerFailed) == 0;
        return;
    }
    jack_on_shutdown(client, &JackServerWatch::serverEnded, this);
    // Graph notices reach active clients only; without a process callback
    // the client takes no part in the processing cycle.
    jack_set_graph_order_callback(client, &JackServerWatch::graphOrderChanged, this);
    jack_set_port_registration_callback(client, &JackServerWatch::portRegistered, this);
    jack_set_port_connect_callback(client, &JackServerWatch::portConnected, this);
    jack_set_client_registration_callback(client, &JackServerWatch::clientRegistered, this);
    // The notification thread that the activation starts reads the client
    // at once, so it is in place before. libjack tells of the server's end
    // only if the handler above was set before its notification thread saw
    // it. An end that came while the client connected is therefore lost, and
    // the activation, the first request after the handler, is what fails then.
    setClient(client);
    if (jack_activate(client) == 0) return;
    setClient(nullptr);
    stranded_ = true;
}

void JackServerWatch::setClient(jack_client_t* client)
{
    std::lock_guard lock(graphMutex_);
    client_ = client;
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

bool JackServerWatch::settleLeave(const std::function<void()>& leave)
{
    const std::string library = client_ && libraryClient_ ? libraryClient_() : std::string();
    std::unique_lock lock(graphMutex_);
    departing_ = library;
    departed_ = false;
    lock.unlock();
    leave();
    if (library.empty()) return false;
    lock.lock();
    return graphChanged_.wait_for(lock, settleLimit_, [this] { return departed_; });
}

bool JackServerWatch::watchesLibrary() const
{
    const std::string library = libraryClient_ ? libraryClient_() : std::string();
    if (!client_ || library.empty()) return true;
    char* uuid = jack_get_uuid_for_client_name(client_, library.c_str());
    if (uuid == nullptr) return false;
    jack_free(uuid);
    return true;
}

std::optional<uint64_t> JackServerWatch::cycleMark() const
{
    if (!client_) return std::nullopt;
    return jack_last_frame_time(client_);
}

std::optional<bool> JackServerWatch::hasInputDevice(const std::string& label)
{
    const std::optional<std::string> owner = jackClientOf(label);
    if (!owner) return std::nullopt;
    if (client_) return !portsOf(client_, *owner, JackPortIsOutput).empty();
    // No server at the initialisation: a short-lived client asks one that
    // may have started since; without a server the open fails at once.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(ownJackClientName("probe").c_str(), JackNoStartServer, &status);
    if (!probe) return false;
    const bool found = !portsOf(probe, *owner, JackPortIsOutput).empty();
    jack_client_close(probe);
    return found;
}

std::optional<bool> JackServerWatch::feedsLibrary(const std::string& label)
{
    const std::optional<Peers> peers = peersOf(label);
    if (!peers) return std::nullopt;
    const std::string library = peers->library + ":";
    return std::ranges::any_of(portsOf(client_, peers->card, JackPortIsOutput), [&](const std::string& port) {
        return std::ranges::any_of(connectionsOf(client_, port),
                                   [&](const std::string& other) { return startsWith(other, library); });
    });
}

std::vector<std::string> JackServerWatch::otherSources(const std::string& label)
{
    const std::optional<Peers> peers = peersOf(label);
    std::vector<std::string> others;
    if (!peers) return others;
    const std::string card = peers->card + ":";
    for (const std::string& input : portsOf(client_, peers->library, JackPortIsInput))
        for (std::string& source : connectionsOf(client_, input))
            if (!startsWith(source, card) && std::ranges::find(others, source) == others.end())
                others.push_back(std::move(source));
    return others;
}

std::optional<JackServerWatch::Peers> JackServerWatch::peersOf(const std::string& label) const
{
    std::optional<std::string> card = jackClientOf(label);
    std::string library = libraryClient_ ? libraryClient_() : std::string();
    if (!card || !client_ || library.empty()) return std::nullopt;
    return Peers{std::move(*card), std::move(library)};
}

void JackServerWatch::serverEnded(void* self)
{
    const Notices& notices = static_cast<JackServerWatch*>(self)->notices_;
    if (notices.ended) notices.ended();
}

// Both only pass the word on: the notification thread must not be held up.
void JackServerWatch::portRegistered(jack_port_id_t /*port*/, int /*registered*/, void* self)
{
    const Notices& notices = static_cast<JackServerWatch*>(self)->notices_;
    if (notices.graphChanged) notices.graphChanged();
}

void JackServerWatch::portConnected(jack_port_id_t /*from*/, jack_port_id_t /*to*/, int /*connected*/, void* self)
{
    portRegistered(0, 0, self);
}

// libjack calls it once the departure is taken in, with the lock released.
void JackServerWatch::clientRegistered(const char* name, int registered, void* self)
{
    auto* watch = static_cast<JackServerWatch*>(self);
    {
        std::lock_guard lock(watch->graphMutex_);
        if (registered != 0 || name == nullptr || watch->departing_.empty() || watch->departing_ != name) return;
        watch->departed_ = true;
    }
    watch->graphChanged_.notify_all();
}

int JackServerWatch::graphOrderChanged(void* self)
{
    auto* watch = static_cast<JackServerWatch*>(self);
    {
        std::lock_guard lock(watch->graphMutex_);
        // A notice that came before a failed activation was undone.
        if (!watch->client_) return 0;
        ++watch->announcements_;
        watch->lastAnnouncedIn_ = jack_last_frame_time(watch->client_);
    }
    watch->graphChanged_.notify_all();
    return 0;
}
