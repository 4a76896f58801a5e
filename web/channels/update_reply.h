#pragma once

#include "web/channels/record_words.h"
#include "web/channels/update_group_parser.h"
#include "web/channels/widget_records.h"

#include <cstdint>
#include <utility>

// Words of one update reply after which no further group is written: a page's
// own groups stay far below it, while a path of thousands of graph groups
// would otherwise be answered with tens of megabytes.
inline constexpr int64_t kMaxUpdateReplyWords = int64_t{1} << 20;

struct NoPause {
    void operator()() const {}
};

// Carries out an update path (WidgetRecordWriter::applyPath: its values, then
// its presses; a path that carries a copy of a press already done has none
// of its values written again), then writes the records of every group, each
// followed by the check word, so that the reply shows the state after all of
// them; a group that writes nothing gets none. Whenever the words pass
// flushWords after a check word, flush(words) sends them and rewinds. The
// groups after the one that takes the reply past kMaxUpdateReplyWords are
// not written. pause() runs between two groups' records.
template <class Flush, class Pause = NoPause>
void writeUpdateGroups(const char* groups, int firstSlot, WidgetRecordWriter& writer, RecordWords& words,
                       int32_t flushWords, Flush&& flush, Pause&& pause = Pause{})
{
    writer.applyPath(groups, firstSlot);
    UpdateGroupParser parser;
    int64_t flushed = 0;
    bool first = true;
    parser.parse(groups, [&](const UpdateGroup& group) {
        if (!std::exchange(first, false)) pause();
        const int32_t groupStart = words.position();
        writer.writeGroup(group, firstSlot, words);
        if (words.position() == groupStart) return true;
        words.put(RecordWords::kCheckWord);
        const int64_t written = flushed + words.position() - RecordWords::kFirstWord;
        if (words.position() > flushWords) {
            flush(words);
            flushed += words.position() - RecordWords::kFirstWord;
            words.rewind();
        }
        return written <= kMaxUpdateReplyWords;
    });
}
