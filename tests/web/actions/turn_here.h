#pragma once

#include "web/actions/web_actions.h"

#include <functional>

// A press's turn where no other request is: its work runs where it stands,
// and its key is always the latest.
struct TurnHere : ActionTurn {
    void runOutsideLock(const std::function<void()>& work) override { work(); }
    bool takeKeyTurn() override { return true; }
};
