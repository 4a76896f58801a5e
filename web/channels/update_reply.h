#pragma once

#include "web/channels/record_words.h"
#include "web/channels/update_path_writer.h"

#include <cstddef>
#include <cstdint>

// Words of one update reply after which no further group is written: a page's
// own groups stay far below it, while a path of thousands of graph groups
// would otherwise be answered with tens of megabytes.
inline constexpr int64_t kMaxUpdateReplyWords = int64_t{1} << 20;

struct NoPause {
    void operator()() const {}
};

// Carries out an update path (UpdatePathWriter::applyPath: its values, then
// its presses; a path that carries a copy of a press already done has none
// of its values written again), then writes the records of every group, each
// followed by the check word, so that the reply shows the state after all of
// them; a group that writes nothing gets none. Whenever the words pass
// flushWords after a check word, flush(words) sends them and rewinds. The
// groups after the one that takes the reply past kMaxUpdateReplyWords are
// not written, and their widgets' changes are kept for the client's next
// request. pause() runs between two groups' records; when it (or anything
// else here) throws, the reply is dropped unfinished, which shows the client
// none of it, and every group's changes are kept.
template <class Flush, class Pause = NoPause>
void writeUpdateGroups(const char* groups, int firstSlot, UpdatePathWriter& writer, RecordWords& words,
                       int32_t flushWords, Flush&& flush, Pause&& pause = Pause{})
{
    int64_t flushed = 0;
    std::size_t next = 0;
    try {
        writer.applyPath(groups, firstSlot);
        while (next < writer.groupCount()) {
            if (next > 0) pause();
            const int32_t groupStart = words.position();
            writer.writeGroup(next++, words);
            if (words.position() == groupStart) continue;
            words.put(RecordWords::kCheckWord);
            const int64_t written = flushed + words.position() - RecordWords::kFirstWord;
            if (words.position() > flushWords) {
                flush(words);
                flushed += words.position() - RecordWords::kFirstWord;
                words.rewind();
            }
            if (written > kMaxUpdateReplyWords) break;
        }
    } catch (...) {
        writer.keepUnshownChanges(0);
        throw;
    }
    writer.keepUnshownChanges(next);
}
