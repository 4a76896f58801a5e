#pragma once

#include "config/encoder_settings.h"
#include "params/client_flags.h"
#include "params/gps_status_area.h"
#include "params/option_tables.h"
#include "params/param.h"
#include "params/setting_list.h"
#include "params/settings_text.h"
#include "params/web_interface_settings.h"
#include "platform/timed_mutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AppContext;
class OldSamples;
class ParamSlider;
class SettingsHost;
class PBool;
class PEnum;
class PInt;
class PString;
namespace TarvoLogger {
class Logger;
}

// One input sound card as the audio layer lists it (already sorted).
struct SoundDeviceOption {
    int32_t index = -1;       // the PortAudio device index
    std::string valueText;    // what the settings file stores
    std::string label;        // what the user sees
};

// What the container is built from: the values the entries start with, the
// run-time option lists and the two sample histories.
struct ParamTreeSources {
    const EncoderSettings* engine = nullptr;
    const WebInterfaceSettings* web = nullptr;
    std::vector<std::string> adapterNames;
    std::vector<SoundDeviceOption> inputDevices;
    OldSamples* waveHistory = nullptr;
    OldSamples* mpxHistory = nullptr;
    TarvoLogger::Logger* logger = nullptr;
};

// Every setting, read-out, heading, line break and action in registration
// order, found by id in constant time. The entries are registered once by the
// constructor and never change afterwards, so lookups need no lock.
class ParamTree {
public:
    static constexpr int32_t kWholeTreeGroup = 10387;

    ParamTree(AppContext* owner, const ParamTreeSources& sources);
    ~ParamTree();
    ParamTree(const ParamTree&) = delete;
    ParamTree& operator=(const ParamTree&) = delete;

    // Null for an id that is negative, 13263 or above, or not registered.
    Param* findById(int32_t id) const
    {
        const auto u = static_cast<uint32_t>(id);
        if (u >= static_cast<uint32_t>(kParamIdLimit) || index_[u] < 0) return nullptr;
        return entries_[static_cast<std::size_t>(index_[u])].get();
    }
    Param* get(int32_t id) const { return findById(id); }
    // The slider of a numeric entry, null for any other.
    ParamSlider* findSlider(int32_t id) const;
    // The entry of that id when it is of kind T.
    template <class T>
    T* find(int32_t id) const
    {
        return dynamic_cast<T*>(findById(id));
    }
    Param* inputTiltScope() const { return findById(10389); }

    // Adds a widget that the tree's own list does not hold (the kinds only a
    // front end registers); the walks leave it alone and it is never saved.
    // False, and nothing added, when its id is outside 0..13262 or taken.
    bool addWidget(std::unique_ptr<Param> widget);

    int32_t entryCount() const { return static_cast<int32_t>(entries_.size()); }
    Param* entry(int32_t position) const { return entries_[static_cast<std::size_t>(position)].get(); }
    // The positions [first, end) of a group's members; the whole tree for 10387.
    void groupRange(int32_t groupId, int32_t& first, int32_t& end) const;
    // The next active group one level below parentId after startId (or after the cursor when it is 0 or more).
    Param* findNextChildGroup(int32_t parentId, int32_t startId, int32_t& cursor) const;

    // Copies the values into the engine settings and the web settings and sets the layout states.
    void syncSettings(SettingsHost& host);
    // syncSettings, then the engine host's runtime apply.
    void applySettings(SettingsHost& host);
    // The layout states of syncSettings without copying anything.
    void refreshLayout(SettingsHost& host);
    // Which entries the browser may edit and which it shows: one pass.
    void refreshWidgetStates(SettingsHost& host);
    void refreshAllWidgetStates(SettingsHost& host);

    // The stored entries by section and key, with their settings-file texts.
    IniMap settingsMap() const;
    // The settings-file text of the stored entries: sections and keys sorted by bytes, LF line ends.
    std::string serializeSettings() const;
    // Sets the stored entries from a settings file read into a map, as loading does: a
    // file without a stream version selects stream format 1 first, and an entry whose
    // key is missing keeps its value.
    void applySettingsMap(const IniMap& map);
    // The same from a settings-file text (CR LF or LF line ends).
    void applySettingsText(std::string_view text);

    ClientTextBuffers& clientBuffers() { return *clientBuffers_; }
    const OptionTable& adapterOptions() const { return adapterOptions_; }

    // The GPS status values of the read-outs; guarded by gpsStatusMutex.
    std::mutex gpsStatusMutex;
    GpsStatusArea gpsStatus;
    // Serialises loading and saving the settings file.
    platform::TimedMutex settingsMutex;
    // Set while a settings file is loaded and applied.
    std::atomic<bool> loading{false};
    // Set by the web interface while it runs its layout refresh after a change.
    std::atomic<bool> busy{false};
    // Per client slot: the layout changed since the client last looked.
    ClientFlags layoutChanged;

private:
    enum class WalkMode { Sync, Layout, Widgets };
    // One pass over the entries: what it reads and writes, and the destination-row state.
    struct Walk {
        WalkMode mode = WalkMode::Sync;
        EncoderSettings* engine = nullptr;
        WebInterfaceSettings* web = nullptr;
        SettingsHost* host = nullptr;
        int32_t outputs = 1;
        bool visible = true;
        bool previousVisible = true;
        bool rowOn = false;
        bool keyChanged = false; // a sync found a new stream key
    };
    struct RegistrationState;

    void buildOptionLists(const ParamTreeSources& sources);
    void registerAll(const ParamTreeSources& sources);
    void registerEntry(const SettingDescriptor& d, int row, RegistrationState& state);
    std::unique_ptr<Param> makeEntry(const SettingDescriptor& d, int row, RegistrationState& state);
    std::unique_ptr<Param> makeEnum(const SettingDescriptor& d, int32_t id, double defaultValue,
                                    const ParamNames& names, RegistrationState& state);
    std::unique_ptr<Param> makeWave(const SettingDescriptor& d, int32_t id, const ParamNames& names,
                                    RegistrationState& state);
    void add(std::unique_ptr<Param> entry, const SettingDescriptor* descriptor, int row);
    void cacheWalkEntries();
    void walk(Walk& walk);
    void walkEntry(Walk& walk, std::size_t position);
    void walkRow(Walk& walk, Param& entry, const SettingDescriptor& d, int row);
    void copyValue(const Walk& walk, const Param& entry, const FieldRef& field, int row);
    void syncStreamKey(Walk& walk, const Param& entry);
    bool enabledBy(EnableRule rule, const Walk& walk) const;
    bool shownBy(ShownRule rule) const;
    int32_t streamFormat() const;
    bool plusOn() const;

    std::array<int32_t, kParamIdLimit> index_{};
    std::vector<std::unique_ptr<Param>> entries_;
    // For each entry: its descriptor and destination row (-1 outside the rows).
    std::vector<const SettingDescriptor*> descriptors_;
    std::vector<int16_t> rows_;
    AppContext* owner_;
    std::unique_ptr<ClientTextBuffers> clientBuffers_;
    std::deque<std::string> optionTexts_;
    std::vector<OptionEntry> deviceEntries_;
    std::vector<OptionEntry> adapterEntries_;
    OptionTable deviceOptions_;
    OptionTable adapterOptions_;

    // Entries the walks consult by id.
    PEnum* streamVersion_ = nullptr;
    PBool* plusMode_ = nullptr;
    PBool* variableBitrate_ = nullptr;
    PBool* webEnabled_ = nullptr;
    PBool* gpsEnabled_ = nullptr;
    PEnum* gpsPort_ = nullptr;
    PBool* nmeaSeen_ = nullptr;
    PBool* tiltEnabled_ = nullptr;
    PInt* outputCount_ = nullptr;
};
