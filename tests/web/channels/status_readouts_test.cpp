/*
 * Feeds hand-made GPS states and a fake clock to the read-out refreshers, then reads back what
 * they stored in the tree's parameters. Each test builds its own tree, so nothing carries over
 * between them. Within a test the order of refreshes matters, as a later call replaces the texts
 * of an earlier one.
 */
#include "config/app_context.h"
#include "config/gps_stamp_status.h"
#include "params/p_bool.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/channels/status_readouts.h"
#include "web/channels/uptime_readout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

std::string textOf(ParamTree& tree, int32_t id)
{
    char out[128];
    return tree.find<PString>(id)->valueText(out);
}

TEST(StatusReadouts, GpsTexts)
{
    AppContext owner;
    ParamTree tree(&owner, {});
    GpsStampStatus s;
    s.locked = true; // NMEA time is being matched
    s.state = 1;
    s.latestCode = 3600 + 2 * 60 + 3;
    // 3723 seconds show as 1:02:03; a gap of four seconds brings no "not matched" note.
    s.matchedCode = s.latestCode + 4;
    s.meanOffset = 0.0125f;
    s.measuredRate = 192000.04f;
    refreshGpsReadouts(tree, s);
    EXPECT_TRUE(tree.find<PBool>(11771)->value());
    EXPECT_TRUE(tree.find<PBool>(13024)->value());
    EXPECT_EQ(textOf(tree, 13025), "1:02:03");
    // 0.0125f is stored slightly above 0.0125, so three decimals round up to 0.013.
    EXPECT_EQ(textOf(tree, 13037), "0.013 seconds");
    EXPECT_EQ(textOf(tree, 13041), "192000.0 samples");

    // Five seconds apart, across midnight: the pulse's second is shown.
    s.latestCode = 86398;
    s.matchedCode = 3;
    s.locked = false;
    s.state = 2;
    refreshGpsReadouts(tree, s);
    EXPECT_EQ(textOf(tree, 13025), "0:00:03 (not matched to pulse)");
    EXPECT_EQ(textOf(tree, 13041), "");
    EXPECT_FALSE(tree.find<PBool>(11771)->value());
    EXPECT_EQ(tree.gpsStatus.nmeaDataSeen, 0);
}

// The tree registers no uptime read-out; a front end may add one. The count
// starts at the first refresh that finds it.
TEST(StatusReadouts, UptimeCountsFromTheFirstRefreshThatFindsIt)
{
    AppContext owner;
    ParamTree tree(&owner, {});
    constexpr int64_t kSecond = 1'000'000'000;
    int64_t now = 7 * kSecond;
    // The clock reads now by reference, so setting now moves time, and now must outlive uptime.
    UptimeReadout uptime([&now] { return now; });
    uptime.refresh(tree);  // nothing to show: the count does not start

    ParamNames names;
    names.formats.set({"Uptime|%s"});
    ASSERT_TRUE(tree.addWidget(std::make_unique<PString>(ParamContext{&owner, &tree.clientBuffers()}, 12262, 64, "",
                                                         "", names)));
    now = 1000 * kSecond;
    uptime.refresh(tree);
    // Counting from the earlier refresh at 7 seconds would show 993 seconds, 0:16:33.
    EXPECT_EQ(textOf(tree, 12262), "0 days, 0:00:00");
    // Part seconds are dropped: one nanosecond short of a day stays 23:59:59, and 90061.5 seconds,
    // a day plus 3661, give 1:01:01.
    const std::pair<int64_t, const char*> cases[] = {
        {5 * kSecond, "0 days, 0:00:05"},
        {86400 * kSecond - 1, "0 days, 23:59:59"},
        {86400 * kSecond, "1 day, 0:00:00"},
        {90061 * kSecond + kSecond / 2, "1 day, 1:01:01"},
        {2 * 86400 * kSecond + 3599 * kSecond, "2 days, 0:59:59"},
    };
    for (const auto& [elapsed, text] : cases) {
        now = 1000 * kSecond + elapsed;
        uptime.refresh(tree);
        EXPECT_EQ(textOf(tree, 12262), text) << elapsed;
    }
}

} // namespace
