#pragma once

#include <string>
#include <string_view>

// Text from outside (file names, log lines, addresses) made safe to stand in
// an HTML page or attribute: & < > " ' become character references.
std::string htmlEscape(std::string_view text);
