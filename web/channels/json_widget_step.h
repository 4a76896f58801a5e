#pragma once

#include "web/channels/json_scanner.h"

class ParamTree;
class WidgetWriteEffects;

// The JSON channel's step for one widget object: applies its "new_value"
// (limited to the parameter's range) and appends the widget's element.
class JsonWidgetStep : public JsonWidgetVisitor {
public:
    JsonWidgetStep(ParamTree& tree, int slot, WidgetWriteEffects& effects) : tree_(tree), slot_(slot), effects_(effects)
    {
    }

    bool visit(const JsonWidgetObject& widget, JsonTextSink& out, bool& first) override;

private:
    ParamTree& tree_;
    int slot_;
    WidgetWriteEffects& effects_;
};
