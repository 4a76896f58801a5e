#pragma once

#include "web/channels/record_words.h"
#include "web/channels/update_group_parser.h"
#include "web/channels/widget_records.h"

// Writes the records of every group of an update path, each followed by the
// check word; a group that writes nothing gets none. Whenever the words pass
// flushWords after a check word, flush(words) sends them and rewinds.
template <class Flush>
void writeUpdateGroups(const char* groups, int firstSlot, WidgetRecordWriter& writer, RecordWords& words,
                       int32_t flushWords, Flush&& flush)
{
    UpdateGroupParser parser;
    parser.parse(groups, [&](const UpdateGroup& group) {
        const int32_t groupStart = words.position();
        writer.writeGroup(group, firstSlot, words);
        if (words.position() == groupStart) return;
        words.put(RecordWords::kCheckWord);
        if (words.position() <= flushWords) return;
        flush(words);
        words.rewind();
    });
}
