/*
 * Builds client names by appending the process id; the library's is made on first use and the same
 * string returned afterwards.
 */
#include "audio/device/jack_client_names.h"

#include <unistd.h>

namespace {

std::string withProcessId(const std::string& name) { return name + "-" + std::to_string(getpid()); }

} // namespace

const std::string& libraryJackClientName()
{
    static const std::string name = withProcessId("tarvocom");
    return name;
}

std::string ownJackClientName(const std::string& role) { return withProcessId("tarvocom-" + role); }
