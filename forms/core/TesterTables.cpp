/*
 * Holds the fixed tables the testers read: the ten program entries, the rows of values each tester
 * gives the frame, and the items of the level and conversion lists. Each table is a function-local
 * static, built on its first call and returned by reference, so the pointers that FindProgram and
 * FindTesterValues return stay valid for the rest of the run. Both Find functions search their
 * table in order by exact program name. The two tables are separate: a program can have an entry
 * without a value row, as the tone and scale testers do.
 */
#include "forms/core/TesterTables.h"

namespace forms {

namespace {

// Padding for titles that carry blanks before or after their words; Blanks(8) gives eight spaces
// and Blanks(0) an empty string.
std::string Blanks(size_t count) {
    return std::string(count, ' ');
}

// Box names in DescriptionBoxes order, one for each of the six slots; for example, slot 4
// (DeviceDescription) goes to txtDevDescription.
const DescriptionBoxes kNamedBoxes = {"txtCODescription", "txtCOVersion",      "txtSODescription",
                                      "txtSOVersion",     "txtDevDescription", "txtDevName"};
const DescriptionBoxes kNumberedBoxes = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6"};
// Only slots 1 and 3, the two versions, have a box. The description and name slots stay nullptr,
// so those values are written nowhere.
const DescriptionBoxes kVersionBoxes = {nullptr, "txtCOVersion", nullptr, "txtSOVersion", nullptr, nullptr};
// Every slot is nullptr, so the tester fills no description box.
const DescriptionBoxes kNoBoxes = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// A null progId or classId becomes an empty string in the description; the name is copied as it is
// given.
HostedDescription Hosted(const HostedEntry& entry) {
    HostedDescription hosted;
    hosted.name = entry.name;
    hosted.progId = entry.progId != nullptr ? entry.progId : "";
    hosted.classId = entry.classId != nullptr ? entry.classId : "";
    return hosted;
}

// Built on the first call and shared by every caller afterwards; the language initialises a
// function-local static once, even when first calls run at the same time.
const std::vector<ProgramEntry>& Programs() {
    // Fields in ProgramEntry order: program, window, hosted controls, deviceWord, claimDeviceWord,
    // defaultDeviceName, title. The drawer entry hosts two controls of the same class, and the
    // keyboard entry hosts a keylock control beside its own. The tone and scale entries have empty
    // device words.
    static const std::vector<ProgramEntry> programs = {
        {"DisplayCommonTester",
         "frmMain",
         {{"OPOSLineDisplay1", "OposLineDisplay_1_8_LibCtl.OPOSLineDisplay"}},
         "VFD",
         "VFD",
         "LineDisplayService",
         "KV OPOS CCO VFD Tester"},
        {"MsrCommonTester",
         "frmMain",
         {{"OPOSMSR1", "OposMSR_1_8_LibCtl.OPOSMSR"}},
         "MSR",
         "MSR",
         "DefaultMSR",
         "KV OPOS CCO MSR Tester"},
        {"DrawerCommonTester",
         "frmMain",
         {{"OPOSCashDrawer1", "OposCashDrawer_1_8_LibCtl.OPOSCashDrawer"},
          {"OPOSCashDrawer2", "OposCashDrawer_1_8_LibCtl.OPOSCashDrawer"}},
         "CashDrawer",
         "CashDrawer",
         "DefaultCashDrawer",
         " KV OPOS CCO CashDrawer Tester" + Blanks(8)},
        {"PowerTester",
         "frmMain",
         {{"Power1", "PowerCtlLib.Power"}},
         "PSU",
         "Power",
         "DefaultPower",
         Blanks(47) + "KV Power Management Tester"},
        {"PrinterCommonTester",
         "Mainform",
         {{"OPOSPOSPrinter1", "OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter"}},
         "Printer",
         "Printer",
         "DefaultPOSPrinter",
         Blanks(47) + "KV OPOS CCO POSPrinter Tester"},
        {"KeylockCommonTester",
         "frmMain",
         {{"OPOSKeylock1", "OposKeylock_1_8_LibCtl.OPOSKeylock"}},
         "Keylock",
         "Keylock",
         "DefaultKeylock",
         Blanks(39) + "KV OPOS CCO Keylock  Tester"},
        {"KeyboardCommonTester",
         "frmMain",
         {{"OPOSPOSKeyboard1", "OposPOSKeyboard_1_8_LibCtl.OPOSPOSKeyboard"},
          {"OPOSKeylock1", "OposKeylock_1_8_LibCtl.OPOSKeylock"}},
         "POSKeyboard",
         "POSKeyboard",
         "DefaultPOSKeyboard",
         " KV OPOS CCO POSKBD Tester" + Blanks(8)},
        {"ScannerCommonTester",
         "ScannerTester",
         {{"OPOSScanner1", "OposScanner_1_8_LibCtl.OPOSScanner"}},
         "Scanner",
         "Scanner",
         "DefaultScanner",
         "KV OPOS CCO Scanner Tester"},
        {"ToneCommonTester",
         "Tone",
         {{"OPOSToneIndicator1", "OposToneIndicator_1_8_LibCtl.OPOSToneIndicator"}},
         "",
         "",
         "DefaultToneIndicator",
         "Quon OPOS CCO ToneIndicator Tester"},
        {"ScaleCommonTester",
         "frmScale",
         {{"OPOSScale1", "OposScale_1_8_LibCtl.OPOSScale"}},
         "",
         "",
         "KorvaneT410E_S_Scale",
         "Korvane Q440 Veltrony CCO Scale Tester"},
    };
    return programs;
}

// Compares exact, case-sensitive names in table order; the first match wins, and the result is
// nullptr when no entry matches.
const ProgramEntry* FindProgram(const std::string& program) {
    for (const ProgramEntry& entry : Programs()) {
        if (program == entry.program) return &entry;
    }
    return nullptr;
}

// The aliases shorten the variant names in the rows below.
const std::vector<TesterValues>& TesterValueTable() {
    using H = HealthCheckVariant;
    using B = BinaryConversionVariant;
    using W = PropertyWriteStyle;
    using L = LoopTestStyle;
    using C = DescriptionAfterClose;
    // Each row gives the TesterValues fields by position, in their declared order, so a field
    // added in the middle of the struct shifts every later value. Only the power row writes the
    // trailing claimAndLevelByReference, as true; the other rows keep its default, false. The
    // keylock row pairs claimDialog false with a null prompt and title, since it claims with 0 at
    // once.
    static const std::vector<TesterValues> table = {
        {"DisplayCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         "txtResultCode",
         "txtResultEX",
         nullptr,
         kNamedBoxes,
         C::AsAfterOpen,
         true,
         "Enter Timeout in Msec",
         nullptr,
         H::ListPosition,
         "HCheckInput",
         false,
         W::Fixed,
         {},
         nullptr,
         nullptr,
         L::OwnRule,
         nullptr,
         nullptr,
         nullptr,
         B::List,
         "cboBinConversion",
         nullptr,
         "Exit"},
        {"MsrCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         "txtResult",
         "txtResultEx",
         nullptr,
         kVersionBoxes,
         C::EmptyVersions,
         true,
         "Input Timeout Value",
         "ClaimDevice Timeout",
         H::Dialog,
         nullptr,
         true,
         W::Toggle,
         {"MSG Box", "FreezeEv", "AutoScan"},
         "chkFreezeEvent",
         "chkMsgBox",
         L::FullCycle,
         nullptr,
         nullptr,
         nullptr,
         B::List,
         "cboBinConversion",
         nullptr,
         "EXIT"},
        {"DrawerCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         "txtResult",
         "txtResultEx",
         "txtState",
         kNamedBoxes,
         C::AsAfterOpen,
         true,
         "Input Timeout Value",
         "ClaimDevice Timeout",
         H::List,
         "cboInput",
         false,
         W::Fixed,
         {"Message Box", "FreezeEv"},
         "chkFreezeEvent",
         "chkMessageBox",
         L::Frame,
         "Loop Test",
         "DefaultCashDrawer",
         "OPEN Failed: ",
         B::None,
         nullptr,
         nullptr,
         "EXIT"},
        {"PowerTester",
         "Claim",
         "Release",
         "txtResult",
         "txtResultEX",
         nullptr,
         kNamedBoxes,
         C::None,
         true,
         "Input Timeout Value",
         "Claim Timeout",
         H::Dialog,
         nullptr,
         false,
         W::Fixed,
         {"MSG Box", "FreezeEv"},
         "chkFreezeEvent",
         "chkMSGBox",
         L::Frame,
         "Loop Test",
         "DefaultPower",
         "OPEN Failed: ",
         B::None,
         nullptr,
         nullptr,
         "EXIT",
         true},
        {"PrinterCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         nullptr,
         nullptr,
         nullptr,
         kNumberedBoxes,
         C::AsAfterOpen,
         true,
         "Input Timeout Value",
         "ClaimDevice Timeout",
         H::Fixed,
         nullptr,
         true,
         W::Fixed,
         {},
         nullptr,
         nullptr,
         L::Frame,
         "LoopTest",
         "DefaultPOSPrinter",
         "OPEN Printer Failed: ",
         B::ListPosition,
         "cboBCInput",
         nullptr,
         "EXIT"},
        {"KeylockCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         "txtResult",
         "txtResultEx",
         nullptr,
         kNoBoxes,
         C::None,
         false,
         nullptr,
         nullptr,
         H::Dialog,
         nullptr,
         false,
         W::Fixed,
         {"FreezeEv"},
         "chkFreezeEvent",
         nullptr,
         L::Frame,
         "LoopTest",
         "DefaultKeylock",
         "Open Keylock Failed: ",
         B::List,
         "cboBinConversion",
         nullptr,
         "EXIT"},
        {"KeyboardCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         nullptr,
         nullptr,
         nullptr,
         kNoBoxes,
         C::None,
         true,
         "Input Timeout Value",
         "ClaimDevice Timeout",
         H::Fixed,
         nullptr,
         true,
         W::Fixed,
         {"Auto Scan"},
         nullptr,
         nullptr,
         L::Frame,
         "Loop Test",
         "DefaultPOSKeyboard",
         "OPEN Failed: ",
         B::List,
         "cboBinConversion",
         "txtKeyData",
         "EXIT"},
        {"ScannerCommonTester",
         "ClaimDevice",
         "ReleaseDevice",
         nullptr,
         nullptr,
         nullptr,
         kNoBoxes,
         C::None,
         true,
         "Enter Timeout in Msec",
         nullptr,
         H::List,
         "cboInput",
         true,
         W::Fixed,
         {"MSG Box", "FreezeEv", "AutoScan"},
         "chkFreezeEvent",
         "chkMsgBox",
         L::None,
         nullptr,
         nullptr,
         nullptr,
         B::OwnRule,
         "cboBinConversion",
         nullptr,
         "EXIT"},
    };
    return table;
}

// Linear search like FindProgram. It returns nullptr for the tone and scale programs, which have
// an entry in Programs but no row here.
const TesterValues* FindTesterValues(const std::string& program) {
    for (const TesterValues& values : TesterValueTable()) {
        if (program == values.program) return &values;
    }
    return nullptr;
}

// The item data, 1 to 3, is the level passed on; the first item, Internal with data 1, is the
// initial selection.
const std::vector<ListItem>& HealthLevelItems() {
    static const std::vector<ListItem> items = {{"Internal", 1}, {"External", 2}, {"Interactive", 3}};
    return items;
}

// Conversion modes as item data 0 to 2, with texts in upper case.
const std::vector<ListItem>& BinaryConversionItems() {
    static const std::vector<ListItem> items = {{"NONE", 0}, {"NIBBLE", 1}, {"DECIMAL", 2}};
    return items;
}

// Has the same data in the same order as BinaryConversionItems, and only the case of the texts
// differs, so a list built from either yields the same mode for the same position.
const std::vector<ListItem>& BinaryConversionItemsMixedCase() {
    static const std::vector<ListItem> items = {{"None", 0}, {"Nibble", 1}, {"Decimal", 2}};
    return items;
}

}  // namespace forms
