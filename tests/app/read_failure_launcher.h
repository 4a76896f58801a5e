#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// The launcher (see RunningEncoder) that preloads the read-failure shim into
// the encoder: its reads of a regular file with the sticky bit set fail with
// an I/O error, as a failing disk or a FUSE layer answers.
inline std::vector<std::string> readFailureLauncher()
{
    // An AddressSanitizer runtime wants to come first among the libraries; here the shim does.
    const char* asanOptions = std::getenv("ASAN_OPTIONS"); // NOLINT(concurrency-mt-unsafe)
    return {"/usr/bin/env", std::string("LD_PRELOAD=") + READ_FAILURE_SHIM_PATH,
            "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"};
}
