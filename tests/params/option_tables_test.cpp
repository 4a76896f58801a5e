// Every option list of the settings, whole: the value the engine gets, the
// text the settings file stores and the label the user reads, against
// data/option_lists.txt.

#include "params/option_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// The lists of the data file by name: each option as "value|value text|label", one a line.
std::map<std::string, std::string> expectedLists()
{
    std::map<std::string, std::string> lists;
    std::ifstream in(std::string(PARAMS_TEST_DATA) + "/option_lists.txt");
    std::string name;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') name = line.substr(1, line.size() - 2);
        else lists[name] += line + '\n';
    }
    return lists;
}

std::string listed(const OptionTable& table)
{
    std::string text;
    for (int32_t i = 0; i < table.count; ++i) {
        const OptionEntry& entry = table.entries[i];
        text += std::to_string(entry.value) + '|' + entry.valueText + '|' + entry.label + '\n';
        EXPECT_EQ(entry.groupLevel, 0);
    }
    return text;
}

TEST(OptionTablesTest, EveryListHoldsItsOptionsInOrder)
{
    const std::map<std::string, const OptionTable*> tables = {
        {"bitRateOptionsV1", &bitRateOptionsV1},         {"bitRateOptionsV2", &bitRateOptionsV2},
        {"bitRateOptionsPlus", &bitRateOptionsPlus},     {"vbrMaximumOptions", &vbrMaximumOptions},
        {"vbrNoiseLevelOptions", &vbrNoiseLevelOptions}, {"streamVersionOptions", &streamVersionOptions},
        {"nmeaDeviceOptions", &nmeaDeviceOptions},
    };
    const auto expected = expectedLists();
    ASSERT_EQ(expected.size(), tables.size());
    for (const auto& [name, table] : tables) EXPECT_EQ(listed(*table), expected.at(name)) << name;
}

} // namespace
