// Client frames from arbitrary bytes, read one after another as the frame
// loop does, in the RFC 6455 form and in the fixed fake form.
#include "web/websocket/frame_reader.h"

#include <cstring>
#include <vector>

namespace {

class FuzzSource : public websocket::ByteSource {
public:
    FuzzSource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool receive(uint8_t* into, std::size_t n, bool) override
    {
        if (size_ - at_ < n) return false;
        std::memcpy(into, data_ + at_, n);
        at_ += n;
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool fake = (data[0] & 1) != 0;
    FuzzSource source(data + 1, size - 1);
    std::vector<uint8_t> buffer(websocket::kFrameBufferSize);
    while (true) {
        const websocket::ClientFrame frame = websocket::readClientFrame(source, buffer.data(), fake);
        if (frame.kind != websocket::FrameKind::Request && frame.kind != websocket::FrameKind::Ping &&
            frame.kind != websocket::FrameKind::Pong)
            break;
        if (frame.payload[frame.length] != 0) __builtin_trap();
    }
    return 0;
}
