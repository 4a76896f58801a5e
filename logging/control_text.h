#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Texts that come from outside (a browser, a settings file, a network peer)
// may hold bytes that break a line or drive a terminal. A text setting refuses
// them; a log line shows them escaped, so that a stored or logged text can
// never start a line of its own.
namespace control_text {

// The C0 controls (tab, CR and LF included) and DEL.
constexpr bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool holdsControl(std::string_view text);

// Copies text into out with every control byte written as "\x0d"; a backslash
// stays as it is. Stops before a character or escape that would not fit
// whole, and returns the length written (no terminating zero).
std::size_t escapeControls(std::string_view text, std::span<char> out);

} // namespace control_text
