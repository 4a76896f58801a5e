#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>

// The order in which the addresses with requests waiting (for the server
// mutex, for a worker) take their turns: an address joins the back of the
// line when a request of it starts waiting and none of it is in line, and
// goes to the back again once it has had its turn. So every address waiting
// has one turn before any has a second, and addresses take them in the
// order they came, whatever their numbers.
class AddressTurns {
public:
    // A request of address waits: the address joins the back unless it is
    // in line already.
    void join(uint32_t address);
    // No request of address waits any more.
    void leave(uint32_t address);
    // Keeps in line only the addresses for which waits is true.
    void keepOnly(const std::function<bool(uint32_t address)>& waits);
    // The address whose turn it is once last has had its own (last goes to
    // the back of the line when it is in it); none when nobody waits.
    std::optional<uint32_t> nextAfter(uint32_t last);

private:
    // Takes address, which is in line, out of line_.
    void dropFromLine(uint32_t address);

    std::deque<uint32_t> line_;
    // The addresses in line_: whether one is in line costs little with
    // thousands waiting.
    std::unordered_set<uint32_t> inLine_;
};
