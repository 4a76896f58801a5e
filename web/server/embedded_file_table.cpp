/*
 * Looks names up by linear scan; the first duplicate wins.
 */
#include "web/server/embedded_file_table.h"

const EmbeddedFile* EmbeddedFileTable::find(std::string_view name) const
{
    for (const EmbeddedFile& file : files_)
        if (file.name == name) return &file;
    return nullptr;
}
