#pragma once

#include "tools/test_receiver/group_decoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_receiver {

// The fields of a data packet's header that place it in the stream.
struct DataPacketPosition {
    uint32_t sampleCounter;
    uint32_t sampleCount;
};

// Reads the sample counter and count of a data packet; nothing for a
// redundancy packet or a packet too short for its header.
std::optional<DataPacketPosition> parseDataPacket(const std::vector<uint8_t>& packet);

enum class GroupOutcome {
    Complete,      // no data packet missing
    Rebuilt,       // every missing data packet rebuilt
    Unrecoverable, // too few packets arrived; nothing rebuilt
    Inconsistent,  // a rebuilt block did not give back a packet of its place
};

struct GroupReport {
    uint32_t firstCounter = 0;
    int k = 0;
    int m = 0;
    int missingData = 0;
    int receivedRedundancy = 0;
    GroupOutcome outcome = GroupOutcome::Complete;
};

// Collects the unprotected packets of a stream, sorts them into redundancy
// groups by the redundancy headers and rebuilds lost data packets from any k of
// a group's k + m packets. A group is decided when a redundancy packet of
// another group arrives, or at finish(). Positions of lost data packets are
// derived from the counters of their neighbours, taking the group's sample
// count for each lost packet.
//
// A redundancy packet that cannot belong to a decodable group is refused with
// a message and the stream goes on: k + m above 256 (no such code exists), an
// index beyond m, or a group announced again with another k, m or block size.
class StreamReassembler {
public:
    using MessageSink = std::function<void(const std::string&)>;

    // Refusals go to the sink; by default to standard error.
    explicit StreamReassembler(MessageSink messages = {});

    void add(const std::vector<uint8_t>& packet);
    void finish();

    // Received and rebuilt data packets by sample counter.
    const std::map<uint32_t, std::vector<uint8_t>>& dataPackets() const { return data_; }
    const std::map<uint32_t, bool>& rebuiltCounters() const { return rebuilt_; }
    const std::vector<GroupReport>& reports() const { return reports_; }
    std::size_t refusedPackets() const { return refused_; }

private:
    struct OpenGroup {
        int k = 0;
        int m = 0;
        uint32_t lastCount = 0;
        std::size_t blockSize = 0;
        std::vector<std::optional<Block>> recovery;
    };

    void addRedundancy(const std::vector<uint8_t>& packet);
    void refuse(const std::string& reason);
    void decide(uint32_t firstCounter, const OpenGroup& group);
    GroupOutcome rebuild(GroupBlocks& blocks, const std::vector<uint32_t>& counters, std::size_t blockSize);

    std::map<uint32_t, std::vector<uint8_t>> data_;
    std::map<uint32_t, bool> rebuilt_;
    std::map<uint32_t, OpenGroup> open_;
    std::vector<GroupReport> reports_;
    MessageSink messages_;
    std::size_t refused_ = 0;
};

} // namespace test_receiver
