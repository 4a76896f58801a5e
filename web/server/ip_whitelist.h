#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The IP whitelist: up to 256 IPv4 entries (an address and a prefix length),
// entry 0 always 127.0.0.1/32. Separators are space, "," and ";"; "a.b.c.d",
// "a.b/16", "a.b.c.*" (trailing wildcards of a four-field entry drop 8 bits
// each). "/0" and "*.*.*.*" admit every address. An entry that does not
// follow the notation (another character, an octet over 255, a dot or a
// slash too many) is dropped. Used by the listening thread alone.
class IpWhitelist {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr std::size_t kTextLimit = 1024;

    struct Entry {
        uint32_t address = 0; // first octet in the most significant byte
        int32_t prefixBits = 32;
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
    // notation: a prefix length missing ("10.0.0.0/") or above 32, an octet
    // over 255, a dot or a slash too many, a character outside the notation
    // ("1.2.3.4/8x"). Typos that must not open the server.
    const std::vector<std::string>& rejected() const { return rejected_; }
    // Well-formed entries dropped at the last parse because the table was full.
    int beyondLimit() const { return beyondLimit_; }

private:
    void parse();

    std::string text_;
    std::array<Entry, kMaxEntries> entries_{};
    int count_ = 1;
    int beyondLimit_ = 0;
    std::vector<std::string> rejected_;
};
