#pragma once

#include "config/app_context.h"
#include "params/param.h"

#include <memory>
#include <string>

// An owner and display buffers for entries built on their own, outside a tree.
struct ParamFixture {
    AppContext owner;
    std::unique_ptr<ClientTextBuffers> buffers = std::make_unique<ClientTextBuffers>();

    ParamContext context() { return {&owner, buffers.get()}; }

    static ParamNames names(const char* key, std::initializer_list<const char*> formats, const char* shortKey = "KEY",
                            const char* section = "Section")
    {
        ParamNames n;
        n.formats.set(formats);
        n.shortKey.set(shortKey);
        n.section.set(section);
        n.key.set(key);
        return n;
    }
};

// The settings-file text of an entry as a string.
template <class P>
std::string stored(const P& p)
{
    char text[1100];
    const char* t = p.storageText(0, text);
    return t ? std::string(t) : std::string("<null>");
}

// The value text of an entry as a string.
template <class P>
std::string valueOf(const P& p)
{
    char text[1100];
    return p.valueText(text);
}

inline std::string orNull(const char* text) { return text ? std::string(text) : std::string("<null>"); }
