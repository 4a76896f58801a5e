#include "config/instance_config.h"
#include "config/status_sink.h"
#include "tests/logging/error_list_stub.h"

#include <gtest/gtest.h>

namespace {

class StatusSinkTest : public ::testing::Test {
protected:
    TarvocomInstanceConfig config;
    StandaloneTarvocomStatus status{config};
    ErrorListStub errorList;
};

} // namespace

TEST_F(StatusSinkTest, InputLevelTexts)
{
    struct Case {
        bool bad;
        float level;
        const char* text;
    };
    const Case cases[] = {
        {true, 1.25f, "Input level too high! Measured 125.00%, decrease input gain with 25.00%."},
        {true, 0.5f, "Input level too low! Measured 50.00%, increase input gain with 50.00%."},
        {false, 0.995f, "Input level is now OK. Measured 99.50%"},
    };
    config.guiMessages.switchToForwarding(&errorList);
    for (const auto& c : cases) {
        status.setInputLevel(c.bad, c.level);
        EXPECT_EQ(errorList.messages(), std::vector<std::string>{c.text});
        EXPECT_EQ(errorList.entries().at(0).key, GuiMessageKey::InputLevel);
    }
}

TEST_F(StatusSinkTest, LevelMessagesReplaceEachOtherBeforeAndAfterTheSwitch)
{
    config.guiMessages.post(GuiMessageKind::Error, "other");
    status.setInputLevel(true, 1.25f);
    status.setInputLevel(true, 1.5f);
    config.guiMessages.switchToForwarding(&errorList);
    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{
                                        "other", "Input level too high! Measured 150.00%, decrease input gain with 50.00%."}));

    status.setInputLevel(true, 1.5f);
    status.setInputLevel(true, 1.5f);
    EXPECT_EQ(errorList.entries().at(1).count, 1);
    status.setInputLevel(false, 0.995f);
    EXPECT_EQ(errorList.messages(), (std::vector<std::string>{"other", "Input level is now OK. Measured 99.50%"}));
}

TEST_F(StatusSinkTest, GpsStampIsCopiedIntoTheConfiguration)
{
    GpsStampStatus stamp;
    stamp.locked = true;
    stamp.state = 1;
    stamp.matchedCode = 43210;
    stamp.meanOffset = 0.125f;
    status.setGpsStamp(stamp);

    std::lock_guard lock(config.gpsStatusMutex);
    EXPECT_TRUE(config.gpsStatus.locked);
    EXPECT_EQ(config.gpsStatus.state, 1);
    EXPECT_EQ(config.gpsStatus.matchedCode, 43210u);
    EXPECT_EQ(config.gpsStatus.meanOffset, 0.125f);
}
