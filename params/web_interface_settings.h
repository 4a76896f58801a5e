#pragma once

#include <cstdint>

// The web-interface settings of the model: whether the server runs, its port
// and its whitelist text. The settings synchronisation fills them.
struct WebInterfaceSettings {
    uint8_t webEnabled = 1;
    int32_t webPort = 8080;
    char webWhitelist[1025] = "/0";
};
