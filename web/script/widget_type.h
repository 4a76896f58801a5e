#pragma once

#include <cstdint>

// The widget kinds of the browser, shared by the widget script's WIDGETTYPE
// table and the update channel's records. 7, 8, 9 and 18 are not assigned.
enum class WidgetType : int32_t {
    Wave = 1,
    Mpx = 2,
    Rf = 3,
    Peq = 4,
    DisplayOne = 5,
    DisplayTwo = 6,
    Slider = 10,
    BoolCheck = 11,
    Hex = 12,
    Dec = 13,
    String = 14,
    Enum = 15,
    BoolSwitch = 16,
    EnumAction2 = 17,
    MbBands = 19,
    Button = 20,
    Spectrum = 21,
    EnumAction2A = 22,
    OrvaneKoekError = 23,
    DizerereVazezeve = 24,
    Header = 25,
    DisplayDbs = 26,
    Link = 27,
    BoolStatus = 28,
};
