#include "web/server/ip_whitelist.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kFields = 4;
constexpr uint32_t kOctetLimit = 255;
constexpr uint32_t kBitsLimit = 32;

// A tab is a blank like a space: an operator who lines up entries with tabs
// means separate entries.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNotation(char c)
{
    return isDigit(c) || c == '.' || c == '*' || c == '/';
}

// A number of digits alone, at most limit; a larger one stops growing, so
// that no length of digits can wrap round to a small value.
std::optional<uint32_t> numberOf(std::string_view digits, uint32_t limit)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) value = std::min(value * 10 + static_cast<uint32_t>(c - '0'), limit + 1);
    if (value > limit) return std::nullopt;
    return value;
}

// The outcome of reading one entry: the entry, or why it is no entry.
struct EntryReading {
    IpWhitelist::Entry entry;
    const char* fault = nullptr;
};

EntryReading fault(const char* why)
{
    return {{}, why};
}

// The prefix length after "/", or a fault; with no "/", 32 bits.
EntryReading readPrefix(std::string_view text, bool& hasPrefix)
{
    const std::size_t slash = text.find('/');
    hasPrefix = slash != std::string_view::npos;
    if (!hasPrefix) return {};
    const std::string_view digits = text.substr(slash + 1);
    if (digits.find('/') != std::string_view::npos) return fault("has a second \"/\"");
    const std::optional<uint32_t> bits = numberOf(digits, kBitsLimit);
    if (!bits) return fault("has no prefix length from 0 to 32 after its \"/\"");
    EntryReading reading;
    reading.entry.prefixBits = static_cast<int32_t>(*bits);
    return reading;
}

// Reads the dotted fields of an address into reading: four numbers, the last
// of them "*" for a wildcard (each drops 8 bits); with a prefix length, one
// to four numbers (missing ones are 0) or none at all for "/0".
EntryReading readFields(std::string_view address, bool hasPrefix, EntryReading reading)
{
    if (address.empty()) {
        if (!hasPrefix) return fault("names no address");
        if (reading.entry.prefixBits != 0) return fault("has a prefix length but no address");
        return reading;
    }
    int field = 0;
    int wildcards = 0;
    uint32_t value = 0;
    for (std::size_t start = 0; start <= address.size(); ++field) {
        const std::size_t dot = std::min(address.find('.', start), address.size());
        const std::string_view text = address.substr(start, dot - start);
        start = dot + 1;
        if (field == kFields) return fault("has more than four fields");
        if (text.empty()) return fault("has an empty field (two dots together, or one at an end)");
        std::optional<uint32_t> octet = text == "*" ? std::optional<uint32_t>(0) : numberOf(text, kOctetLimit);
        if (!octet) {
            if (text.find('*') != std::string_view::npos) return fault("has a \"*\" that is not a whole field");
            return fault("has a field over 255");
        }
        if (text == "*") ++wildcards;
        else if (wildcards > 0) return fault("has a number after a \"*\" field: only the last fields can be \"*\"");
        value |= *octet << (8 * (kFields - 1 - field));
    }
    if (wildcards > 0 && hasPrefix) return fault("has both a \"*\" and a prefix length");
    if (!hasPrefix && field < kFields)
        return fault("has fewer than four fields and no prefix length: it names no whole address");
    reading.entry.address = value;
    if (!hasPrefix) reading.entry.prefixBits = 32 - 8 * wildcards;
    return reading;
}

// One entry: "a.b.c.d", "a.b.c.*" down to "*.*.*.*", "a.b.c.d/n" (or fewer
// fields with the prefix length: "10/8"), "/0".
EntryReading readEntry(std::string_view text)
{
    if (!std::all_of(text.begin(), text.end(), isNotation))
        return fault("holds a character other than digits, \".\", \"*\" and \"/\"");
    bool hasPrefix = false;
    const EntryReading prefix = readPrefix(text, hasPrefix);
    if (prefix.fault) return prefix;
    return readFields(text.substr(0, text.find('/')), hasPrefix, prefix);
}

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
    const std::string_view text = text_;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        if (i > start) take(text.substr(start, i - start));
        start = i + 1;
    }
}

void IpWhitelist::take(std::string_view text)
{
    const EntryReading reading = readEntry(text);
    if (reading.fault) rejected_.push_back({std::string(text), reading.fault});
    else if (count_ < kMaxEntries) entries_[static_cast<std::size_t>(count_++)] = reading.entry;
    else ++beyondLimit_;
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
