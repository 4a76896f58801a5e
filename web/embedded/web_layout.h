#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class ParamTree;

// The interface description of the single-page application ("layout.json"):
// pages, sections, menus and widgets named by parameter ids. The labels,
// values and kinds come from the widget script at run time.

enum class LayoutGroup { None, Simple, Checkbox };

struct LayoutWidget {
    int32_t id;
    std::string_view icon = {};  // an icon class of the icon font shown instead of the label
    bool advanced = false;       // shown only when the user opens the advanced settings
};

// One widget alone, or (group other than None) the members in one row.
struct LayoutMenuItem {
    LayoutWidget widget;
    LayoutGroup group = LayoutGroup::None;
    std::span<const LayoutWidget> members = {};
};

struct LayoutMenu {
    int32_t heading;
    std::span<const LayoutMenuItem> items;
};

// A list whose item n holds the widgets firstWidgets[k] + n and is added and
// removed by the buttons firstAdd + n and firstDelete + n.
struct LayoutListGroup {
    int32_t heading;
    int32_t firstAdd;
    int32_t firstDelete;
    std::array<int32_t, 4> firstWidgets;
    int32_t count;
};

struct LayoutPage {
    int32_t page;
    std::string_view url;
    int32_t section;
    std::span<const LayoutMenu> menus;
    const LayoutListGroup* listGroup;  // after the menus, or null
};

struct WebLayout {
    int32_t top;
    std::span<const LayoutWidget> notificationWidgets;
    std::span<const LayoutMenu> meterBar;
    std::span<const LayoutPage> pages;
};

const WebLayout& webLayout();

// The JSON text of the layout, or an empty text with a message in error when
// the tree lacks one of its ids.
std::string layoutJson(const WebLayout& layout, const ParamTree& tree, std::string& error);
