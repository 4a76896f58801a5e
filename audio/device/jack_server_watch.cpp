#include "audio/device/jack_server_watch.h"

#include <jack/jack.h>

JackServerWatch::JackServerWatch(std::function<void()> onEnded) : onEnded_(std::move(onEnded))
{
    jack_status_t status{};
    client_ = jack_client_open("tarvocom-watch", JackNoStartServer, &status);
    if (client_) jack_on_shutdown(client_, &JackServerWatch::serverEnded, this);
}

JackServerWatch::~JackServerWatch()
{
    if (client_) jack_client_close(client_);
}

void JackServerWatch::serverEnded(void* self) { static_cast<JackServerWatch*>(self)->onEnded_(); }
