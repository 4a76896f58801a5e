#include "config/app_context.h"
#include "config/gps_stamp_status.h"
#include "params/p_bool.h"
#include "params/p_string.h"
#include "params/param_tree.h"
#include "web/channels/status_readouts.h"

#include <gtest/gtest.h>

#include <string>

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
    s.matchedCode = s.latestCode + 4;
    s.meanOffset = 0.0125f;
    s.measuredRate = 192000.04f;
    refreshGpsReadouts(tree, s);
    EXPECT_TRUE(tree.find<PBool>(11771)->value());
    EXPECT_TRUE(tree.find<PBool>(13024)->value());
    EXPECT_EQ(textOf(tree, 13025), "1:02:03");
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

} // namespace
