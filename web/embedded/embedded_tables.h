#pragma once

#include "web/server/embedded_file_table.h"

#include <span>

// The files of the browser interface, built into the executable from
// web/assets. Rows lie back to back in one blob, in the order of the build's
// file lists.
//
// The single-page web application, served at "/".
const EmbeddedFileTable& webAppFileTable();
std::span<const EmbeddedFile> webAppFileTableRows();
// The frame interface's scripts and images and the About pages, served
// below "/image/" and "/files/".
const EmbeddedFileTable& legacyGuiFileTable();
std::span<const EmbeddedFile> legacyGuiFileTableRows();
// Copies of the files "/html/" reads from the web folder installed with the
// program (the frame set's separator page), served when none holds them.
const EmbeddedFileTable& diskFileCopyTable();
std::span<const EmbeddedFile> diskFileCopyTableRows();
