#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The IP whitelist: up to 256 IPv4 entries (an address and a prefix length),
// entry 0 always 127.0.0.1/32. Separators are blanks (space, tab), "," and
// ";"; an entry is "a.b.c.d", "a.b.c.d/n" or "a.b/16" (missing fields are 0
// where a prefix length follows), or "a.b.c.*" (trailing "*" fields drop 8
// bits each). "/0" and "*.*.*.*" admit every address. An entry that does not
// follow the notation exactly (another character, a control character
// included, an octet over 255, a field too many or too few, an empty field, a
// "*" anywhere else) is dropped, so that a typo never admits an address that
// was not written. With no usable entry only 127.0.0.1 is admitted. Used by
// the listening thread alone.
class IpWhitelist {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr std::size_t kTextLimit = 1024;

    struct Entry {
        uint32_t address = 0; // first octet in the most significant byte
        int32_t prefixBits = 32;
    };

    // An entry dropped because it does not follow the notation, and why: a
    // phrase that follows "it", as in "has a field over 255".
    struct Rejected {
        std::string text;
        std::string_view fault;
    };

    IpWhitelist();

    // Parses text (at most 1024 characters) into the table.
    void load(std::string_view text);
    // Parses again only when text differs from the copy parsed last; true when it did.
    bool refresh(std::string_view text);
    bool admits(uint32_t address) const;

    int count() const { return count_; }
    const Entry& entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
    bool admitsEveryone() const;
    // Entries dropped at the last parse because they did not follow the
    // notation ("10.0.0.0/", "1.2.3", "1..2.3", "1.2.*.4", "1.2.3.4/8x"):
    // typos that must not open the server.
    const std::vector<Rejected>& rejected() const { return rejected_; }
    // Well-formed entries dropped at the last parse because the table was full.
    int beyondLimit() const { return beyondLimit_; }

private:
    void parse();
    // Reads one entry (its text between separators) into the table or rejected_.
    void take(std::string_view text);

    std::string text_;
    std::array<Entry, kMaxEntries> entries_{};
    int count_ = 1;
    int beyondLimit_ = 0;
    std::vector<Rejected> rejected_;
};
