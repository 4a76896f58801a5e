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

// Copies text into out for a log line: every C0 control and DEL written as
// "\x0d", every C1 control and bidirectional mark or embedding as "\u202e",
// and every byte that is not part of valid UTF-8 (a raw 0x9b) as "\x9b";
// other characters (an accented letter) stay as they are, and so does a
// backslash. Stops before a character or escape that would not fit whole, and
// returns the length written (no terminating zero).
std::size_t escapeControls(std::string_view text, std::span<char> out);

} // namespace control_text
