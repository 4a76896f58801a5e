#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Writes source into out as the inside of a double-quoted script string: a
// double quote, an apostrophe and a backslash get a backslash before them, a
// line feed becomes \n and a carriage return \r; every other byte is copied.
// At most limit characters are written, and an escape pair is written whole or
// not at all, so the result never ends in a lone backslash. Returns the count.
std::size_t escapeScriptString(std::string_view source, char* out, std::size_t limit);

// Writes source into out as the inside of a help line: only line feeds, double
// quotes, backslashes and carriage returns are escaped (help texts carry HTML
// references and apostrophes as they are). Copying stops before a byte once
// `stopAt` characters have been written; a pair therefore ends at most one
// character past it. Returns the count.
std::size_t escapeHelpText(std::string_view source, char* out, std::size_t stopAt);

// A zero-terminated text of at most Capacity - 1 characters in a fixed array.
// Every append keeps what fits and drops the rest without a report.
template <std::size_t Capacity>
class BoundedText {
public:
    static constexpr std::size_t kMaxLength = Capacity - 1;

    void clear()
    {
        length_ = 0;
        text_[0] = '\0';
    }
    std::size_t size() const { return length_; }
    std::size_t room() const { return kMaxLength - length_; }
    std::string_view view() const { return {text_.data(), length_}; }
    const char* c_str() const { return text_.data(); }

    void append(std::string_view piece)
    {
        const std::size_t n = piece.size() < room() ? piece.size() : room();
        piece.copy(text_.data() + length_, n);
        grow(n);
    }
    // Appends source script-escaped, within limit characters and the room left.
    void appendEscaped(std::string_view source, std::size_t limit = kMaxLength)
    {
        grow(escapeScriptString(source, text_.data() + length_, limit < room() ? limit : room()));
    }
    // Appends source help-escaped; copying stops once the text holds stopAt characters.
    void appendHelpText(std::string_view source, std::size_t stopAt)
    {
        if (length_ >= stopAt || stopAt >= kMaxLength) return;
        grow(escapeHelpText(source, text_.data() + length_, stopAt - length_));
    }

private:
    void grow(std::size_t n)
    {
        length_ += n;
        text_[length_] = '\0';
    }

    std::array<char, Capacity> text_{};
    std::size_t length_ = 0;
};
