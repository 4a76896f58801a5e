#pragma once

#include "web/channels/widget_write_effects.h"

// A request's side effects, dropped: a fuzz input or a benchmark's request
// runs no action, and nothing it does may grow from one request to the next.
struct QuietEffects : WidgetWriteEffects {
    void afterWrite() override {}
    bool pressIsCopy(int, int32_t) override { return false; }
    bool repeatsEarlierWrite(int, int32_t, std::string_view, int32_t) override { return false; }
    void pressButton(Param&, int, int32_t) override {}
    bool takeStep(int, int32_t) override { return true; }
    void actOnPresses() override {}
    void unknownWidget(int32_t) override {}
};
