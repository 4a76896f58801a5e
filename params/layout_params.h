#pragma once

#include "params/param.h"

// An action entry of the web page. It has no value and is not stored; the web
// interface carries out a press according to the button's id.
class PButton : public Param {
public:
    PButton(const ParamContext& context, int32_t id, const FormatList& formats);

    bool isEnabled() const override { return Param::isEnabled() && listable(); }
    // Display format 0 up to its first "|", copied into out.
    const char* buttonLabel(std::span<char> out) const;
};

// A group that opens a section of the page at a nesting level; a group of
// level L ends at the next group of level L or lower.
class PSubLevel : public Param {
public:
    PSubLevel(const ParamContext& context, int32_t id, int32_t level, const FormatList& formats);

    int32_t level() const { return level_; }

private:
    int32_t level_;
};

// A heading inside a section, with a caption and the number of columns of its section.
class PHr : public Param {
public:
    PHr(const ParamContext& context, int32_t id, const char* caption, int32_t columns);

    const char* displayText(int client, int formatIndex) override;
    int32_t columns() const { return columns_; }

private:
    int32_t columns_;
};

// A line break between entries, without identity; it opens a column set.
class PBr : public Param {
public:
    PBr(const ParamContext& context, int32_t columns);

    const char* displayText(int client, int formatIndex) override;
    int32_t columns() const { return columns_; }

private:
    int32_t columns_;
};
