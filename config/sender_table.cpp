/*
 * Tracks which senders are active, driven by arriving packets alone. Each packet refreshes,
 * revives or adds its sender, and then the whole table is checked for timeouts. A timed-out entry
 * keeps its address until a new sender needs the place, so a returning sender can be told from a
 * new one.
 */
#include "config/sender_table.h"

#include "logging/address_to_string.h"

#include <cstring>

namespace {

bool sameSender(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
        const auto& b4 = reinterpret_cast<const sockaddr_in&>(b);
        return a4.sin_addr.s_addr == b4.sin_addr.s_addr;
    }
    // The IPv6 comparison includes port, flow label and scope. Other families match nothing, so an
    // unfilled entry is not taken for a sender.
    return a.ss_family == AF_INET6 && std::memcmp(&a, &b, sizeof(sockaddr_in6)) == 0;
}

} // namespace

void senderAddressText(const sockaddr_storage& address, char (&text)[65])
{
    // addressToString may leave text untouched; zeroing it first makes that an empty string.
    std::memset(text, 0, sizeof text);
    if (address.ss_family == AF_INET) {
        addressToString(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        addressToString(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    } else {
        std::strcpy(text, "IP Family invalid");
    }
}

void SenderTable::packetReceived(const sockaddr_storage& address, int64_t now, SenderEvents& events)
{
    char text[65];
    if (Entry* entry = find(address)) {
        if (!entry->inUse) {
            senderAddressText(address, text);
            events.senderReturned(text);
            entry->inUse = true;
        }
        entry->lastSeen = now;
    } else if (Entry* free = oldestFree()) {
        free->address = address;
        free->lastSeen = now;
        free->inUse = true;
        senderAddressText(address, text);
        events.senderAdded(text);
    } else {
        events.senderTableFull();
    }
    // Runs after lastSeen is set, so the sender of this packet cannot time out here. An entry
    // freed now serves a later packet.
    timeOut(now, events);
}

SenderTable::Entry* SenderTable::find(const sockaddr_storage& address)
{
    for (Entry& entry : entries_) {
        if (sameSender(entry.address, address)) return &entry;
    }
    return nullptr;
}

SenderTable::Entry* SenderTable::oldestFree()
{
    Entry* oldest = nullptr;
    for (Entry& entry : entries_) {
        // Entries not used yet hold lastSeen 0 and are taken before timed-out ones, which keeps
        // known addresses longest.
        if (!entry.inUse && (oldest == nullptr || entry.lastSeen < oldest->lastSeen)) oldest = &entry;
    }
    return oldest;
}

void SenderTable::timeOut(int64_t now, SenderEvents& events)
{
    char text[65];
    for (Entry& entry : entries_) {
        // A gap of exactly five seconds still counts as active.
        if (!entry.inUse || now - entry.lastSeen <= kTimeoutNs) continue;
        entry.inUse = false;
        senderAddressText(entry.address, text);
        events.senderTimedOut(text);
    }
}
