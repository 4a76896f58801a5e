/*
 * Both lookups walk a small constant table and return the type of the first row that matches, or
 * an empty view when none does. The views point at string literals, so they stay valid after the
 * call.
 */
#include "web/server/content_types.h"

namespace {

struct TypeRow {
    std::string_view ending;
    std::string_view type;
};

// No ending here is the tail of another ("x.woff2" does not end with ".woff"), so the row order
// does not matter.
constexpr TypeRow kExtensionTable[] = {
    {".html", "text/html; charset=UTF-8"},
    {".js", "application/javascript; charset=UTF-8"},
    {".less", "text/css; charset=UTF-8"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".woff", "application/font-woff"},
    {".ttf", "application/octet-stream"},
    {".eot", "application/vnd.ms-fontobject"},
    {".map", "application/x-navimap"},
    {".woff2", "application/font-woff2"},
};

constexpr TypeRow kLastCharacterTable[] = {
    {"g", "image/png"},
    {"f", "image/gif"},
    {"s", "application/javascript; charset=UTF-8"},
    {"l", "text/html; charset=UTF-8"},
};

} // namespace

std::string_view contentTypeByExtension(std::string_view name)
{
    // The size test is strict: a bare ".html" has 5 characters, not more than 5, and gets no type.
    for (const TypeRow& row : kExtensionTable)
        if (name.size() > row.ending.size() && name.ends_with(row.ending)) return row.type;
    return {};
}

std::string_view contentTypeByLastCharacter(std::string_view path)
{
    for (const TypeRow& row : kLastCharacterTable)
        if (path.ends_with(row.ending)) return row.type;
    return {};
}
