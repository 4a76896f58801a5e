/*
 * Converts the tree's stored entries to settings text and back, with a map from section and key to
 * text as the middle form. Saving fills the map from the entries and hands it to the writer;
 * loading parses the text and applies the resulting map entry by entry.
 */
#include "params/p_enum.h"
#include "params/param_tree.h"
#include "params/settings_text.h"

#include <string>

namespace {
// Room for the longest settings-file text of any entry (a 1024-character whitelist).
constexpr std::size_t kStorageTextSize = 1040;
} // namespace

IniMap ParamTree::settingsMap() const
{
    IniMap map;
    char text[kStorageTextSize];
    for (const auto& entry : entries_) {
        if (!entry->isStored() || entry->storedValueCount() < 1) continue;
        if (!entry->storageText(0, text)) continue;
        map[entry->sectionName()][entry->storageKey(0)] = text;
    }
    return map;
}

std::string ParamTree::serializeSettings() const { return writeSettingsText(settingsMap()); }

void ParamTree::applySettingsText(std::string_view fileText) { applySettingsMap(parseSettingsText(fileText)); }

void ParamTree::applySettingsMap(const IniMap& map)
{
    // A map with neither key yields the defaults "0" and "", so the stream version becomes 1. This
    // comes before the loop, whose fallbacks read the current values.
    const std::string encoderSection = "Orvane Tarvocom Encoder";
    // A file without a stream version predates the version setting: it was written for stream format 1.
    if (lookupSetting(map, encoderSection, "Orvane Tarvocom Enabled", "0") == "0" &&
        lookupSetting(map, encoderSection, "Orvane Tarvocom  version", "").empty())
        streamVersion_->setValue(1);

    char current[kStorageTextSize];
    for (const auto& entry : entries_) {
        for (int32_t i = 0; i < entry->storedValueCount(); ++i) {
            if (!entry->isStored() || !entry->storageText(i, current)) continue;
            // The current text is the fallback, so a key missing from the map sets the value the
            // entry already has.
            const std::string value(lookupSetting(map, entry->sectionRecord().name(),
                                                  entry->storageKeyRecord(i).name(), current));
            entry->setFromText(i, value.c_str());
        }
    }
}
