#include "web/embedded/web_layout.h"

namespace {

constexpr LayoutWidget kNotifications[] = {{11771, "fas fa-satellite-dish"}, {11086}};

// The input waveform and the spectrum of the composite input, above every page.
constexpr LayoutMenuItem kInputWave[] = {{{10252}}};
constexpr LayoutMenuItem kMpxSpectrum[] = {{{10251}}};
constexpr LayoutMenu kMeterBar[] = {{13232, kInputWave}, {10264, kMpxSpectrum}};

// Stream: format, quality and bit rates; packet timing and redundancy; destinations.
constexpr LayoutMenuItem kStreamFormat[] = {{{6637}}, {{8088}}, {{4016}}, {{6682}},
                                            {{8089}}, {{8094}}, {{8095}}, {{8096}}};
constexpr LayoutMenuItem kStreamPackets[] = {{{4169}}, {{4588}}, {{4589}}, {{4590}}};
constexpr LayoutMenu kStreamMenus[] = {{11160, kStreamFormat}, {11803, kStreamPackets}};
constexpr LayoutListGroup kDestinations{11031, 11815, 11915, {4217, 4317, 4417, 4653}, 100};

// Input: device and gain; tilt correction with its two waveforms side by side.
constexpr LayoutMenuItem kInputDevice[] = {{{9051}}, {{542}}};
constexpr LayoutWidget kTiltScopes[] = {{10389}, {10390}};
constexpr LayoutMenuItem kTilt[] = {{{457}}, {{458}}, {{}, LayoutGroup::Simple, kTiltScopes}};
constexpr LayoutMenu kInputMenus[] = {{10053, kInputDevice}, {10168, kTilt}};

// Security: stream protection, its key, and the key derived from a password.
constexpr LayoutMenuItem kProtection[] = {{{5349}}, {{5350}}, {{11284}}, {{11285}}, {{11286}}, {{11287}}};
constexpr LayoutMenu kSecurityMenus[] = {{11283, kProtection}};

// GPS: time encoding, the NMEA device, and the status read-outs.
constexpr LayoutMenuItem kGpsEncoding[] = {{{6679}}};
constexpr LayoutMenuItem kGpsDevice[] = {{{6759}}, {{6760}}, {{7776}}};
constexpr LayoutWidget kGpsCheck[] = {{13024}, {13025}};
constexpr LayoutMenuItem kGpsStatus[] = {
    {{11771}}, {{}, LayoutGroup::Checkbox, kGpsCheck}, {{13037, {}, true}}, {{13041, {}, true}}};
constexpr LayoutMenu kGpsMenus[] = {{11498, kGpsEncoding}, {11794, kGpsDevice}, {13023, kGpsStatus}};

constexpr LayoutPage kPages[] = {
    {11797, "/stream", 11801, kStreamMenus, &kDestinations},
    {10188, "/soundcards", 11804, kInputMenus, nullptr},
    {11792, "/security", 11791, kSecurityMenus, nullptr},
    {11796, "/gps", 11795, kGpsMenus, nullptr},
};

constexpr WebLayout kLayout{11030, kNotifications, kMeterBar, kPages};

} // namespace

const WebLayout& webLayout()
{
    return kLayout;
}
