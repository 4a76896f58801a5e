#pragma once

#include "params/param_types.h"

#include <utility>

// A widget kind that keeps the value and texts of an existing kind and only
// shows under another type code: 9 an integer typed in hexadecimal, 12 and 13
// enumerations (13 acts on its choice), 23 a scope that repeats the columns
// last drawn, 47 a text.
template <class Base>
class RecodedParam : public Base {
public:
    template <class... Args>
    explicit RecodedParam(ParamTypeCode code, Args&&... args) : Base(std::forward<Args>(args)...)
    {
        this->overrideTypeCode(code);
    }
};
