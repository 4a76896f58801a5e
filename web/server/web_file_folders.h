#pragma once

#include <string>
#include <vector>

// The folders of web files installed with the program, where a "/html/" file
// is looked for, in this order, before its built-in copy: "html" beside the
// executable (a program unpacked into a folder of its own), then
// "share/tarvocom/html" under the install prefix, the folder above the
// executable's ("<prefix>/bin/tarvocom"). Never the working folder: under a
// service manager that is the user's home. None for an unknown executable.
std::vector<std::string> installedWebFolders(const std::string& executable);
