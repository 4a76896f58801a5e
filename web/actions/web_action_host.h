#pragma once

#include <cstdint>
#include <span>
#include <string>

class TarvocomInstanceConfig;

// A destination as last applied to the running sender, with the identifier of
// the running destination made for it (-1 none, -2 once its removal has been
// requested). The settings apply compares these index by index with the
// settings and changes only what differs.
struct AppliedDestination {
    static constexpr int kAddressSize = 64;
    bool enabled = false;
    char address[kAddressSize + 1] = {};
    int32_t adapter = -1;
    int32_t port = 8854;
    int32_t destinationId = -1;
};

// What the button actions need from the running encoder.
class WebActionHost {
public:
    // The instance whose pending stream key a new key becomes.
    virtual TarvocomInstanceConfig* instanceConfig() = 0;
    // The key of a typed password (deriveAuthenticationKey): long to work
    // out, and run with no lock held; empty on a failure, which is reported.
    virtual std::string deriveStreamKey(const std::string& password) = 0;
    // Whether a typed stream key can be used; reports one that cannot.
    // Changes nothing.
    virtual bool checkStreamKey(const char* key) = 0;
    virtual void applyRuntimeSettings() = 0;
    // The applied copy of the 100 destinations.
    virtual std::span<AppliedDestination> appliedDestinations() = 0;

protected:
    ~WebActionHost() = default;
};
