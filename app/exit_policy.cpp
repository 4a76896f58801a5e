/*
 * Atomic exchanges decide between competing stops, and settingsNotSaved() replaces only a code of
 * 0.
 */
#include "app/exit_policy.h"

bool ExitPolicy::beginOwnStop(int code)
{
    if (stopRequested_.exchange(true)) return false;
    code_.store(code);
    return true;
}

void ExitPolicy::settingsNotSaved()
{
    int expected = 0;
    code_.compare_exchange_strong(expected, kSettingsNotSavedExit);
}
