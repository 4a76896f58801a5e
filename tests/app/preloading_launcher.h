#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// A launcher (see RunningEncoder) that runs the encoder with shim preloaded
// and these variables set.
inline std::vector<std::string> preloadingLauncher(const char* shim, const std::vector<std::string>& variables = {})
{
    // An AddressSanitizer runtime wants to come first among the libraries; here the shim does.
    const char* asanOptions = std::getenv("ASAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe)
    std::vector<std::string> launcher{"/usr/bin/env", std::string("LD_PRELOAD=") + shim,
                                      "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                                          ":verify_asan_link_order=0"};
    launcher.insert(launcher.end(), variables.begin(), variables.end());
    return launcher;
}
