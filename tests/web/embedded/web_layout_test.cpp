/*
 * Builds the web layout as JSON over a parameter tree and holds it against the embedded copy byte
 * for byte, then checks chosen ids, counts and the page order in that text. A second test skips
 * the text and looks up the list buttons in the tree itself. Each test gets a fresh tree from the
 * fixture.
 */
#include "config/app_context.h"
#include "params/layout_params.h"
#include "params/param_tree.h"
#include "web/embedded/embedded_tables.h"
#include "web/embedded/web_layout.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

struct WebLayoutTest : ::testing::Test {
    // Must stay above tree, which takes its address: members are built in this order and destroyed
    // in reverse.
    AppContext owner;
    ParamTree tree{&owner, {}};
};

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Resuming one character on counts overlapping matches too: "aa" is found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(WebLayoutTest, JsonNamesTreeIdsAndIsTheEmbeddedFile)
{
    std::string error;
    const std::string json = layoutJson(webLayout(), tree, error);
    ASSERT_EQ(error, "");
    const EmbeddedFile* embedded = webAppFileTable().find("layout.json");
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded->data), embedded->length), json);

    EXPECT_NE(json.find("\"top\": 11030"), std::string::npos);
    EXPECT_NE(json.find("{\"widget\": 11771, \"widgetOptions\": [{\"renderAsIcon\": \"fas fa-satellite-dish\"}]}"),
              std::string::npos);
    EXPECT_EQ(count(json, "\"meterBarWidgets\""), 4u);
    EXPECT_EQ(count(json, "\"addWidget\""), 100u);
    EXPECT_NE(json.find("{\"addWidget\": 11914, \"deleteWidget\": 12014, \"widgets\": [{\"widget\": 4316}, "
                        "{\"widget\": 4416}, {\"widget\": 4516}, {\"widget\": 4752}]}"),
              std::string::npos);
    EXPECT_NE(json.find("{\"group\": \"checkbox\", \"widgets\": [{\"widget\": 13024}, {\"widget\": 13025}]}"),
              std::string::npos);
    EXPECT_EQ(count(json, "\"advanced\": true"), 2u);
    // The delimiter re is needed because the pattern itself holds )", which would end a plain raw
    // string early.
    const std::regex pages(R"re("page": (\d+), "url": "([^"]+)")re");
    std::string order;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pages); it != std::sregex_iterator(); ++it)
        order += (*it)[1].str() + (*it)[2].str() + " ";
    EXPECT_EQ(order, "11797/stream 10188/soundcards 11792/security 11796/gps ");
}

TEST_F(WebLayoutTest, ListButtonsAreTreeButtons)
{
    const LayoutListGroup& list = *webLayout().pages[0].listGroup;
    for (int32_t n = 0; n < list.count; ++n) {
        // Ids run without gaps from the first one, so entry n has id first + n in both ranges.
        EXPECT_NE(tree.find<PButton>(list.firstAdd + n), nullptr) << n;
        EXPECT_NE(tree.find<PButton>(list.firstDelete + n), nullptr) << n;
    }
}

} // namespace
