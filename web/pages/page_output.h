#pragma once

#include "web/script/reply_sink.h"

#include <cstdio>
#include <string_view>

// Hands the pieces of a frame-interface page to the reply, literal pieces as
// they are and numbered pieces formatted first.
class PageOutput {
public:
    explicit PageOutput(ReplySink& sink) : sink_(sink) {}

    void text(std::string_view piece) { sink_.send(piece); }

    template <class... Args>
    void format(const char* pattern, Args... args)
    {
        char piece[1024];
        const int n = std::snprintf(piece, sizeof piece, pattern, args...);
        if (n > 0) sink_.send(std::string_view(piece, static_cast<std::size_t>(n) < sizeof piece ? n : sizeof piece - 1));
    }

private:
    ReplySink& sink_;
};
