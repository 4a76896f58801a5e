#include "web/server/session_table.h"

#include "platform/random_bytes.h"

int32_t drawSessionNumber()
{
    std::array<uint8_t, 2> bits{};
    platform::randomBytes(bits);
    return static_cast<int32_t>(((bits[0] << 8) | bits[1]) & 0x7FFF);
}

int SessionTable::findSession(int32_t id)
{
    for (WebSession& e : entries_) {
        if (e.age < 0) continue;
        e.age = e.age >= kAgeLimit - 1 ? kAgeLimit : e.age + 1;
    }
    for (WebSession& e : entries_) {
        if (e.age >= 0 && e.id == id) {
            e.age = 0;
            return e.firstSlot;
        }
    }
    return -1;
}

bool SessionTable::idInUse(int32_t id) const
{
    for (const WebSession& e : entries_)
        if (e.id == id) return true;
    return false;
}

int32_t SessionTable::createSession(int32_t drawn)
{
    int chosen = 0;
    for (int i = 0; i < kEntries; ++i) {
        if (entries_[static_cast<std::size_t>(i)].age < 0) {
            chosen = i;
            break;
        }
        if (entries_[static_cast<std::size_t>(i)].age > entries_[static_cast<std::size_t>(chosen)].age) chosen = i;
    }
    int32_t id = drawn;
    while (idInUse(id)) ++id;

    WebSession& e = entries_[static_cast<std::size_t>(chosen)];
    e.id = id;
    e.age = 0;
    e.firstSlot = 2 * chosen + 3;
    setLastPress(e.firstSlot, 0);
    setLastPress(e.firstSlot + 1, 0);
    return id;
}

int32_t SessionTable::lastPress(int slot) const
{
    return (slot >= 0 && slot < kClientSlots) ? lastPress_[static_cast<std::size_t>(slot)] : -1;
}

void SessionTable::setLastPress(int slot, int32_t press)
{
    if (slot >= 0 && slot < kClientSlots) lastPress_[static_cast<std::size_t>(slot)] = press;
}
