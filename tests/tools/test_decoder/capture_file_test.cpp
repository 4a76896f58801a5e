/*
 * Round-trips datagrams through a capture file, including an empty, a shortened and a deleted one,
 * and checks how stream positions that wrap at 32 bits are put in order.
 */
#include "tools/test_decoder/capture_file.h"
#include "tools/test_decoder/stream_order.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(CaptureFile, DatagramsComeBackAsWritten)
{
    const std::string path = scratchPath("capture.bin");
    const std::vector<std::vector<uint8_t>> datagrams{{1, 2, 3}, {}, std::vector<uint8_t>(4096, 0xA5)};
    {
        test_decoder::CaptureWriter writer(path);
        for (const auto& d : datagrams) writer.write(d);
        ASSERT_TRUE(writer.close());
    }
    test_decoder::CaptureContents read = test_decoder::readCapture(path);
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.datagrams, datagrams);

    // Losing one byte damages only the last, 4096-byte datagram; the two before it, one of them
    // empty, must still be returned beside the error.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    read = test_decoder::readCapture(path);
    EXPECT_EQ(read.error, "capture ends inside a datagram");
    EXPECT_EQ(read.datagrams.size(), 2u);
    std::filesystem::remove(path);
    EXPECT_FALSE(test_decoder::readCapture(path).error.empty());
}

TEST(CaptureFile, StreamOrderStartsAfterTheWidestGap)
{
    // On the 32-bit circle the widest gap runs from 4080 round to 0, so 0 comes first.
    EXPECT_EQ(test_decoder::streamOrder({4080, 0, 2040}), (std::vector<uint32_t>{0, 2040, 4080}));
    // 0xFFFFF810 + 2040 wraps to 8.
    EXPECT_EQ(test_decoder::streamOrder({2048, 0xFFFFF810, 8}), (std::vector<uint32_t>{0xFFFFF810, 8, 2048}));
}

} // namespace
