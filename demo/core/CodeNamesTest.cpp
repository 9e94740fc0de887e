// The names beside the codes: each code the demo meets reads with its OPOS name, a code the table
// does not know stays a bare number, and a name of one class never labels another's code.
#include "demo/core/CodeNames.h"

#include <gtest/gtest.h>

#include <string>

namespace demo {
namespace {

struct Shown {
    const char* what;
    std::string text;
    const char* expected;
};

TEST(CodeNamesTest, EventsAndResultsCarryTheirNames) {
    const Shown cases[] = {
        // Power reporting, the same for every class.
        {"power online", StatusUpdateText("CashDrawer", 2001), "StatusUpdateEvent(2001 power online)"},
        {"power off/offline", StatusUpdateText("POSPrinter", 2004),
         "StatusUpdateEvent(2004 power off/offline)"},
        // A class's own values.
        {"drawer open", StatusUpdateText("CashDrawer", 1), "StatusUpdateEvent(1 drawer open)"},
        {"drawer closed", StatusUpdateText("CashDrawer", 0), "StatusUpdateEvent(0 drawer closed)"},
        {"key position", StatusUpdateText("Keylock", 3), "StatusUpdateEvent(3 supervisor)"},
        {"cover closed", StatusUpdateText("POSPrinter", 12), "StatusUpdateEvent(12 cover closed)"},
        {"near end", StatusUpdateText("POSPrinter", 25), "StatusUpdateEvent(25 receipt near end)"},
        {"paper ok", StatusUpdateText("POSPrinter", 26), "StatusUpdateEvent(26 receipt paper ok)"},
        // The power supply's status word, bit by bit.
        {"AC failure", StatusUpdateText("KvPowerSupplyUnit", 8), "StatusUpdateEvent(8 AC failure)"},
        {"two bits", StatusUpdateText("KvPowerSupplyUnit", 0x18),
         "StatusUpdateEvent(24 AC failure, main battery low)"},
        {"all clear", StatusUpdateText("KvPowerSupplyUnit", 0), "StatusUpdateEvent(0 all clear)"},
        {"a bit without a name", StatusUpdateText("KvPowerSupplyUnit", 0x808), "StatusUpdateEvent(2056)"},
        // One class's name is not another's.
        {"1 of a keylock", StatusUpdateText("Keylock", 1), "StatusUpdateEvent(1 locked)"},
        {"1 of a printer", StatusUpdateText("POSPrinter", 1), "StatusUpdateEvent(1)"},
        {"8 of a drawer", StatusUpdateText("CashDrawer", 8), "StatusUpdateEvent(8)"},

        // Data events: the MSR's track lengths, a key's data, a weight; a bare 0 otherwise.
        {"MSR tracks", DataEventText("MSR", 7720),
         "DataEvent(7720 = 0x1E28: track 1 40 bytes, track 2 30 bytes)"},
        {"MSR track 2 only", DataEventText("MSR", 0x1800), "DataEvent(6144 = 0x1800: track 2 24 bytes)"},
        {"key data", DataEventText("POSKeyboard", 2017), "DataEvent(2017 key data)"},
        {"weight", DataEventText("Scale", 1250), "DataEvent(1250 weight)"},
        {"scanner", DataEventText("Scanner", 0), "DataEvent(0)"},

        // Result codes, with the class's extended codes.
        {"success", ResultText("POSPrinter", 0, 0), "0"},
        {"offline", ResultText("POSPrinter", 108, 0), "108 offline"},
        {"printer extended", ResultText("POSPrinter", 114, 201), "114 extended (extended 201 cover open)"},
        {"unknown extended", ResultText("Scale", 114, 201), "114 extended (extended 201)"},
        {"not an OPOS code", ResultText({}, -2147221164, 0), "-2147221164"},
        {"card code", ResultText("MSR", 114, 203), "114 extended (extended 203 parity error)"},
        {"one code per track", ResultText("MSR", 114, 0xCB00),
         "114 extended (extended 51968 = 0xCB00 track 2 parity error)"},
        {"two tracks", ResultText("MSR", 114, 0xCCC9),
         "114 extended (extended 52425 = 0xCCC9 track 1 start sentinel error, track 2 LRC error)"},
        {"a track code without a name", ResultText("MSR", 114, 0x6F00), "114 extended (extended 28416)"},
        // Properties the demo reads.
        {"PowerState", PropertyText("CashDrawer", "PowerState", 2004), "2004 off/offline"},
        {"KeyPosition", PropertyText("Keylock", "KeyPosition", 2), "2 normal"},
        {"KeyPosition of another class", PropertyText("POSPrinter", "KeyPosition", 2), "2"},
        {"PowerStatus", PropertyText("KvPowerSupplyUnit", "PowerStatus", 8), "8 AC failure"},
        {"ScanDataType", PropertyText("Scanner", "ScanDataType", 104), "104 EAN-13"},
        {"POSKeyData", PropertyText("POSKeyboard", "POSKeyData", 2017), "0x000007E1 (key code 2017)"},
        {"a property without names", PropertyText("Scale", "DataCount", 3), "3"},

        {"error event", ErrorEventText("MSR", 114, 0xCB00, 2),
         "ErrorEvent(ResultCode 114 extended, extended 51968 = 0xCB00 track 2 parity error, locus 2 input)"},
    };
    for (const Shown& shown : cases) {
        EXPECT_EQ(shown.text, shown.expected) << shown.what;
    }
}

TEST(CodeNamesTest, PosKeyDataReadsTheSameForEveryKeyboard) {
    // The wedge keyboard's data format 1001: the key code over 0xE000 and the break code.
    EXPECT_EQ(PosKeyDataText((2007 << 16) | 0xE0A2),
              "0x07D7E0A2 (key code 2007, break code 0xA2 of scan code 0x22)");
    // The key code alone (format 1002, the remote keyboard's layout tables).
    EXPECT_EQ(PosKeyDataText(2017), "0x000007E1 (key code 2017)");
}

}  // namespace
}  // namespace demo
