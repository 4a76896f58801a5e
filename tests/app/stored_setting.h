#pragma once

#include "params/param_tree.h"

#include <cstdint>
#include <string>

// The text a setting of tree would be saved as; "<null>" when it has none.
inline std::string storedSetting(const ParamTree& tree, int32_t id)
{
    char text[1100];
    const char* stored = tree.findById(id)->storageText(0, text);
    return stored ? stored : "<null>";
}
