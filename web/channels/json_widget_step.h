#pragma once

#include "web/channels/json_scanner.h"

#include <cstdint>
#include <string>

class ParamTree;
class WidgetWriteEffects;

// The JSON channel's step for one widget object: applies its "new_value"
// (limited to the parameter's range), hands on a button's press and appends
// the widget's element, made after the request's presses acted (endScan).
class JsonWidgetStep : public JsonWidgetVisitor {
public:
    JsonWidgetStep(ParamTree& tree, int slot, WidgetWriteEffects& effects) : tree_(tree), slot_(slot), effects_(effects)
    {
    }

    bool visit(const JsonWidgetObject& widget, JsonReplyDraft& out, bool& first) override;
    void endScan() override;

private:
    // The widget's element as the tree holds it now.
    std::string elementNow(int32_t id) const;

    ParamTree& tree_;
    int slot_;
    WidgetWriteEffects& effects_;
};
