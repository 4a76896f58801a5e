#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Files held inside the executable: names with their bytes, read-only, so
// any number of workers may read them at once.
struct EmbeddedFile {
    std::string_view name;
    const unsigned char* data;
    uint32_t length;
};

class EmbeddedFileTable {
public:
    constexpr EmbeddedFileTable() = default;
    constexpr explicit EmbeddedFileTable(std::span<const EmbeddedFile> files) : files_(files) {}

    // The entry whose name equals name exactly (case-sensitive), or null.
    const EmbeddedFile* find(std::string_view name) const;

private:
    std::span<const EmbeddedFile> files_;
};
