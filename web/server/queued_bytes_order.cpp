/*
 * Chooses which queued replies to give up so that the memory held comes within a bound per address
 * and one for all. Resets keeps the choice so far and what each address would hold after it; the
 * pass over the total starts from what the per-address pass leaves. Nothing is closed here: the
 * result is places in replies.
 */
#include "web/server/queued_bytes_order.h"

#include "web/server/address_shares.h"

#include <optional>
#include <utility>

namespace {

// The replies chosen so far, and what the addresses still hold without them.
class Resets {
public:
    explicit Resets(std::span<const QueuedReply> replies) : replies_(replies), reset_(replies.size(), false)
    {
        for (const QueuedReply& reply : replies) queued_.add(reply.address, reply.heldBytes);
    }

    const AddressShares& queued() const { return queued_; }
    std::vector<std::size_t> order() && { return std::move(order_); }

    // Resets the oldest reply holding memory of the addresses (ascending);
    // false when they have none.
    bool resetOldestOf(std::span<const uint32_t> addresses)
    {
        std::optional<std::size_t> oldest;
        for (std::size_t i = 0; i < replies_.size(); ++i) {
            const QueuedReply& reply = replies_[i];
            // Passing over replies that hold nothing makes each choice lower the sums, so the
            // loops that call this come to an end.
            if (reset_[i] || reply.heldBytes <= 0 || !isAmong(addresses, reply.address)) continue;
            if (!oldest || reply.startedNs < replies_[*oldest].startedNs) oldest = i;
        }
        if (!oldest) return false;
        reset_[*oldest] = true;
        order_.push_back(*oldest);
        queued_.take(replies_[*oldest].address, replies_[*oldest].heldBytes);
        return true;
    }

private:
    std::span<const QueuedReply> replies_;
    std::vector<bool> reset_;
    std::vector<std::size_t> order_;
    AddressShares queued_;
};

} // namespace

std::vector<std::size_t> repliesBeyondQueuedBounds(std::span<const QueuedReply> replies, int64_t perAddress,
                                                   int64_t total)
{
    Resets resets(replies);
    std::vector<uint32_t> beyond;
    for (const QueuedReply& reply : replies)
        if (resets.queued().of(reply.address) > perAddress) beyond.push_back(reply.address);
    // An address is listed once per reply it has; its first turn does the work and the repeats
    // find nothing to do.
    for (const uint32_t address : beyond)
        while (resets.queued().of(address) > perAddress && resets.resetOldestOf({&address, 1})) {
        }
    while (resets.queued().total() > total) {
        // Worked out anew after each choice, since the lead can change: with two replies of 35 for
        // one address, one of 50 for another and a total of 80, the first gives up 35, and at 85
        // the second leads.
        const std::vector<std::vector<uint32_t>> ties = resets.queued().tiesMostFirst();
        if (ties.empty() || !resets.resetOldestOf(ties.front())) break;
    }
    return std::move(resets).order();
}
