#pragma once

#include <chrono>
#include <thread>

// Waits until the condition holds; the limit (30 s) is only a hang guard.
template <class Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}
