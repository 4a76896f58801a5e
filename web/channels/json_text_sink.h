#pragma once

#include <string_view>

// Where the JSON channel's reply text goes, piece by piece.
class JsonTextSink {
public:
    virtual void append(std::string_view text) = 0;

protected:
    ~JsonTextSink() = default;
};
