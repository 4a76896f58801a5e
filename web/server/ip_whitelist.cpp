#include "web/server/ip_whitelist.h"

#include <algorithm>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kBitsField = 4;
constexpr int32_t kTooManyBits = 33;
constexpr int32_t kOctetTooLarge = 256;

bool isSeparator(char c)
{
    return c == ' ' || c == ',' || c == ';' || c == '\0';
}

// One entry while it is read.
struct EntryReader {
    int32_t values[5] = {};
    bool wildcard[5] = {};
    int field = -1;
    bool content = false;
    bool invalid = false;
    bool bitsDigits = false;
    bool stray = false;
    bool open = false;
    std::size_t start = 0;

    // Any character but a separator opens an entry: a digit or "*" at field
    // 0; a "." or "/" moves on from before it.
    void begin(std::size_t at, char c)
    {
        *this = EntryReader{};
        open = true;
        field = (c == '.' || c == '/') ? -1 : 0;
        start = at;
    }

    void take(char c)
    {
        if (c >= '0' && c <= '9') {
            if (invalid) return;
            // A number stops growing once it is too large, so that
            // "/4294967297" cannot wrap round to a short, wide prefix nor
            // "4294967423.0.0.1" to a small octet.
            const int32_t grown = values[field] * 10 + (c - '0');
            values[field] = std::min(grown, field == kBitsField ? kTooManyBits : kOctetTooLarge);
            bitsDigits = bitsDigits || field == kBitsField;
            content = true;
        } else if (c == '/') {
            // A second slash ("1.2.3.4/2/4") is no part of the notation.
            stray = stray || field == kBitsField;
            field = kBitsField;
            content = true;
        } else if (c == '*') {
            if (invalid || field > kBitsField) return;
            wildcard[field] = true;
            content = true;
        } else if (c == '.') {
            ++field;
            if (field >= kBitsField) invalid = true;
        } else {
            stray = true;
        }
    }

    int32_t bitCount() const
    {
        if (field >= kBitsField) return values[kBitsField];
        int32_t bits = 32;
        if (field == 3)
            for (int f = 3; f >= 0 && values[f] == 0 && wildcard[f]; --f) bits -= 8;
        return bits;
    }

    uint32_t address() const
    {
        return (static_cast<uint32_t>(values[0]) << 24) + (static_cast<uint32_t>(values[1]) << 16) +
               (static_cast<uint32_t>(values[2]) << 8) + static_cast<uint32_t>(values[3]);
    }

    bool octetTooLarge() const
    {
        return std::any_of(values, values + kBitsField, [](int32_t v) { return v >= kOctetTooLarge; });
    }

    // A slash without digits, a prefix beyond 32 bits, an octet over 255, a
    // dot too many, an entry of dots alone or any character outside the
    // notation ("/-1", "1.2.3.4/8x", "/1e1", "383.0.0.2", "1.2.3.4.5") is a
    // typo: the entry is dropped rather than read by its digits alone, which
    // could admit other addresses or everyone.
    bool malformed() const
    {
        if (stray || invalid || !content || octetTooLarge()) return true;
        if (field < kBitsField) return false;
        return !bitsDigits || values[kBitsField] > 32;
    }
};

} // namespace

IpWhitelist::IpWhitelist()
{
    entries_[0] = {kLoopback, 32};
}

void IpWhitelist::load(std::string_view text)
{
    text_.assign(text.substr(0, kTextLimit));
    parse();
}

bool IpWhitelist::refresh(std::string_view text)
{
    text = text.substr(0, kTextLimit);
    if (text == text_) return false;
    load(text);
    return true;
}

void IpWhitelist::parse()
{
    entries_[0] = {kLoopback, 32};
    count_ = 1;
    beyondLimit_ = 0;
    rejected_.clear();
    EntryReader reader;
    const std::size_t end = text_.size();
    for (std::size_t i = 0; i <= end; ++i) {
        const char c = i < end ? text_[i] : '\0';
        if (isSeparator(c)) {
            if (!reader.open) continue;
            if (reader.malformed()) {
                rejected_.push_back(text_.substr(reader.start, i - reader.start));
            } else if (count_ < kMaxEntries) {
                entries_[static_cast<std::size_t>(count_++)] = {reader.address(), reader.bitCount()};
            } else {
                ++beyondLimit_;
            }
            reader = EntryReader{};
            continue;
        }
        if (!reader.open) reader.begin(i, c);
        reader.take(c);
    }
}

bool IpWhitelist::admits(uint32_t address) const
{
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[static_cast<std::size_t>(i)];
        if (e.prefixBits == 32) {
            if (address == e.address) return true;
        } else if (e.prefixBits >= 1 && e.prefixBits < 32) {
            const int shift = 32 - e.prefixBits;
            if ((address >> shift) == (e.address >> shift)) return true;
        } else {
            return true;
        }
    }
    return false;
}

bool IpWhitelist::admitsEveryone() const
{
    for (int i = 0; i < count_; ++i) {
        const int bits = entries_[static_cast<std::size_t>(i)].prefixBits;
        if (bits < 1 || bits > 32) return true;
    }
    return false;
}
