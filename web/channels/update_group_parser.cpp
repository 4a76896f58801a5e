#include "web/channels/update_group_parser.h"

#include <cstdio>

void UpdateGroupParser::reportBadCharacter(const char* rest)
{
    std::fprintf(stderr, "Bad character in string - %s\n", rest);
}
