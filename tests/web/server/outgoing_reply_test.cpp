// What one call of the listener does for one reply: a share of work, however
// much the socket or the reply's source would take.
#include "web/server/log_pages.h"
#include "web/server/outgoing_reply.h"
#include "web/server/server_limits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using server_limits::kReplyBytesPerRound;

// A socket pair whose sending end takes several shares before it is full.
class ReplySocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
        const int room = 4 << 20;
        ::setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        ::setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    void TearDown() override
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    // What has arrived at the other end so far.
    std::string arrived()
    {
        std::string bytes;
        char chunk[65536];
        for (ssize_t n; (n = ::recv(ends_[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(n));
        return bytes;
    }

    int ends_[2] = {-1, -1};
};

// An open file holding content, its name already removed.
int temporaryFile(const std::string& content)
{
    char path[] = "/tmp/tarvo_reply_XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST_F(ReplySocket, EachCallSendsAShareAndTheRestFollowsWhole)
{
    const std::string text(3 * kReplyBytesPerRound + 123, 'a');
    std::string lasting = text;
    lasting[7] = 'b';
    for (const char* kind : {"own", "lasting", "file"}) {
        SCOPED_TRACE(kind);
        OutgoingReply reply;
        if (std::string(kind) == "own") reply.append(text.data(), text.size());
        if (std::string(kind) == "lasting") reply.appendLasting(lasting.data(), lasting.size());
        if (std::string(kind) == "file") reply.appendFile(temporaryFile(text), static_cast<int64_t>(text.size()));
        std::string received;
        OutgoingReply::Progress progress = OutgoingReply::Progress::Blocked;
        int calls = 0;
        while (progress == OutgoingReply::Progress::Blocked) {
            progress = reply.sendSome(ends_[0]);
            const std::string got = arrived();
            EXPECT_LE(got.size(), kReplyBytesPerRound) << "call " << calls << " did more than its share";
            received += got;
            ASSERT_LT(++calls, 100);
        }
        EXPECT_EQ(progress, OutgoingReply::Progress::Done);
        EXPECT_EQ(received, std::string(kind) == "lasting" ? lasting : text);
    }
}

// Makes nothing for many steps (as lines that show nothing would), then a byte.
class SilentSource : public ReplySource {
public:
    explicit SilentSource(int& steps) : steps_(steps) {}
    bool next(std::string& into) override
    {
        if (++steps_ == kSilentSteps) into = "x";
        return steps_ <= kSilentSteps;
    }
    static constexpr int kSilentSteps = 100000;

private:
    int& steps_;
};

TEST_F(ReplySocket, ASourceStepThatMakesNothingStillCounts)
{
    int steps = 0;
    OutgoingReply reply;
    reply.appendSource(std::make_unique<SilentSource>(steps));
    EXPECT_EQ(reply.sendSome(ends_[0]), OutgoingReply::Progress::Blocked);
    EXPECT_LE(steps, static_cast<int>(kReplyBytesPerRound / OutgoingReply::kChunk) + 1);
    while (reply.sendSome(ends_[0]) == OutgoingReply::Progress::Blocked) {
    }
    EXPECT_EQ(arrived(), "x");
}

// A log line longer than a piece is shown in pieces, each in the style of the
// line's level: text of its own that looks like a line's start (a "--"
// heading, a level letter) never restyles a piece.
TEST(LogLines, EveryPieceOfALongLineHasTheStyleOfItsLevel)
{
    const std::string start = "2026-12-01 10:00:00.000  warning: ";
    const std::string first = start + std::string(256 - start.size(), 'w');
    const int fd = temporaryFile(first + "--------Trace: forged\nshort\n");
    const std::unique_ptr<ReplySource> lines = logLinesOf(fd);
    std::string page;
    while (lines->next(page)) {
    }
    EXPECT_EQ(page, "<font color=\"#DF6F00\">" + first + "</font><BR/>\n<font color=\"#DF6F00\">--------Trace: forged</font>"
                    "<BR/>\n<font color=\"#0000FF\">short</font><BR/>\n<BR/>\nEnd of file.<BR/>");
}

// A log of blank lines shows nothing for megabytes: a step reads a chunk of it.
TEST(LogLines, AStepReadsAChunkOfTheLogWhateverItShows)
{
    const int fd = temporaryFile(std::string(1 << 20, '\n') + "2026-12-01 10:00:00.000 i a line\n");
    const std::unique_ptr<ReplySource> lines = logLinesOf(fd);
    std::string page;
    ASSERT_TRUE(lines->next(page));
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(OutgoingReply::kChunk));
    while (lines->next(page)) {
    }
    EXPECT_NE(page.find("a line</font><BR/>\n<BR/>\nEnd of file."), std::string::npos) << page.substr(0, 200);
}

} // namespace
