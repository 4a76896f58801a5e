// Build-time tool: writes "layout.json" from the layout table after checking
// every id it names against a freshly built parameter tree.
//   layout_json_writer <output file>
#include "config/app_context.h"
#include "params/param_tree.h"
#include "web/embedded/web_layout.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    AppContext owner;
    const ParamTree tree(&owner, {});
    std::string error;
    const std::string json = layoutJson(webLayout(), tree, error);
    if (!error.empty()) {
        std::fprintf(stderr, "layout_json_writer: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << json;
    return out ? 0 : 1;
}
