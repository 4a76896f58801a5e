/*
 * Turns a layout table into JSON by appending to one string in document order, from the page list
 * down to single widgets. Each parameter id goes through one check against the tree on its way
 * into the text. A missing id doesn't stop the walk: the first one is remembered, and the finished
 * text is then dropped in favour of the message.
 */
#include "params/param_tree.h"
#include "web/embedded/web_layout.h"

#include <string>

namespace {

// Writes the JSON text while it walks the layout; one object per entry.
class LayoutJsonWriter {
public:
    // A null tree turns the check in id() off; the numbers are then written unchecked.
    explicit LayoutJsonWriter(const ParamTree* tree) : tree_(tree) {}

    void write(const WebLayout& layout)
    {
        text_ += "{\n  \"top\": " + id(layout.top) + ",\n  \"url\": \"/\",\n  \"notificationWidgets\": [";
        widgets(layout.notificationWidgets);
        text_ += "],\n  \"pages\": [";
        for (std::size_t i = 0; i < layout.pages.size(); ++i) {
            text_ += i == 0 ? "\n    " : ",\n    ";
            page(layout.pages[i], layout.meterBar);
        }
        text_ += "\n  ]\n}\n";
    }

    const std::string& text() const { return text_; }
    const std::string& error() const { return error_; }

private:
    // Only the first missing id sets the message, since later ones find error_ filled. The number
    // is returned either way, so callers can go on building text.
    std::string id(int32_t value)
    {
        if (tree_ != nullptr && tree_->findById(value) == nullptr && error_.empty())
            error_ = "layout.json names id " + std::to_string(value) + ", which the parameter tree lacks";
        return std::to_string(value);
    }

    void widget(const LayoutWidget& entry)
    {
        text_ += "{\"widget\": " + id(entry.id);
        // The icon, like a page's url, is copied without escaping, so it must hold no quote or
        // backslash.
        if (!entry.icon.empty()) text_ += ", \"widgetOptions\": [{\"renderAsIcon\": \"" + std::string(entry.icon) + "\"}]";
        if (entry.advanced) text_ += ", \"advanced\": true";
        text_ += "}";
    }

    void widgets(std::span<const LayoutWidget> entries)
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) text_ += ", ";
            widget(entries[i]);
        }
    }

    void menuItem(const LayoutMenuItem& item)
    {
        // An ungrouped item uses only its widget and a grouped one only its members; the other
        // field is ignored.
        if (item.group == LayoutGroup::None) {
            widget(item.widget);
            return;
        }
        text_ += item.group == LayoutGroup::Simple ? "{\"group\": \"simple\", \"widgets\": ["
                                                   : "{\"group\": \"checkbox\", \"widgets\": [";
        widgets(item.members);
        text_ += "]}";
    }

    void menu(const LayoutMenu& entry)
    {
        text_ += "{\"menu\": " + id(entry.heading) + ", \"menuWidgets\": [";
        for (std::size_t i = 0; i < entry.items.size(); ++i) {
            if (i > 0) text_ += ", ";
            menuItem(entry.items[i]);
        }
        text_ += "]}";
    }

    void menus(std::span<const LayoutMenu> entries, const char* separator)
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) text_ += separator;
            menu(entries[i]);
        }
    }

    void listGroup(const LayoutListGroup& list)
    {
        text_ += "{\"listGroup\": " + id(list.heading) + ", \"listGroupWidgets\": [";
        for (int32_t n = 0; n < list.count; ++n) {
            text_ += n == 0 ? "\n          " : ",\n          ";
            // With firstAdd 11815, firstDelete 11915 and firstWidgets starting at 4217, item n = 2
            // gets 11817, 11917 and 4219. Every id of all count items must be in the tree.
            text_ += "{\"addWidget\": " + id(list.firstAdd + n) + ", \"deleteWidget\": " + id(list.firstDelete + n) +
                     ", \"widgets\": [";
            for (std::size_t k = 0; k < list.firstWidgets.size(); ++k) {
                if (k > 0) text_ += ", ";
                // Only the id is given, so list widgets never carry an icon or the advanced mark.
                widget({list.firstWidgets[k] + n});
            }
            text_ += "]}";
        }
        text_ += "\n        ]}";
    }

    // The meter bar is the layout's own, written out again in full for each page.
    void page(const LayoutPage& entry, std::span<const LayoutMenu> meterBar)
    {
        text_ += "{\"page\": " + id(entry.page) + ", \"url\": \"" + std::string(entry.url) +
                 "\",\n     \"meterBar\": {\"meterBarWidgets\": [";
        menus(meterBar, ", ");
        text_ += "]},\n     \"pageContents\": [{\"section\": " + id(entry.section) + ", \"sectionContents\": [\n        ";
        menus(entry.menus, ",\n        ");
        if (entry.listGroup != nullptr) {
            // This comma follows the last menu, so a page with a list group needs at least one
            // menu to stay valid JSON.
            text_ += ",\n        ";
            listGroup(*entry.listGroup);
        }
        text_ += "\n     ]}]}";
    }

    const ParamTree* tree_;
    std::string text_;
    std::string error_;
};

} // namespace

std::string layoutJson(const WebLayout& layout, const ParamTree& tree, std::string& error)
{
    LayoutJsonWriter writer(&tree);
    writer.write(layout);
    // Assigned on success too, which clears any message the caller's string held before.
    error = writer.error();
    return error.empty() ? writer.text() : std::string();
}
