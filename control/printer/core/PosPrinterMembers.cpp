/*
 * Builds the POSPrinter control object's member table once per edition: property rows, method
 * rows, the service-object methods to resolve, and the events. MakeTable fills one ClassTable.
 * PosPrinterTable keeps that table as it is, while CommonPosPrinterTable copies it, raises
 * controlObjectVersion and renames the two method rows whose service place is kClaim or kRelease.
 * The numbers in the rows tie the lists together. Each forwarded method row names its service
 * entry by a place from the enum below, and each callback row names an event by its number and a
 * command next to windowId. A change to one list must therefore be matched in the others.
 */
#include "control/printer/core/PosPrinterMembers.h"

namespace control {

namespace {

// Places in the service-object method list below.
enum PrinterServiceMethod : int32_t {
    // Values are places in table.serviceMethods, counted from zero. Claim through DirectIO, at 6
    // to 9, lie in the part WithCommonServiceMethods puts ahead of the printer's own list.
    // Reordering either list without changing this enum points a method row at the wrong service
    // entry.
    kClaim = 6,
    kRelease,
    kCheckHealth,
    kDirectIO,
    // ClearOutput is the first entry of the list passed to WithCommonServiceMethods. From here the
    // values run 11 to 26 in list order; for example, kPrintBarCode is 17 because PrintBarCode is
    // the seventh entry of that list.
    kClearOutput = 11,
    kBeginInsertion,
    kBeginRemoval,
    kEndInsertion,
    kEndRemoval,
    kCutPaper,
    kPrintBarCode,
    kPrintBitmap,
    kPrintImmediate,
    kPrintNormal,
    kPrintTwoNormal,
    kRotatePrint,
    kSetBitmap,
    kSetLogo,
    kTransactionPrint,
    kValidateData,
};

// Fills a method-row field that does not apply. Open, Close, SOProcessID and the callbacks have no
// service place, and rows that are not callbacks have no event or command.
constexpr int32_t kNone = -1;

// Returns the table by value. Each accessor below calls it once, so CommonPosPrinterTable changes
// its own copy and never the one PosPrinterTable holds.
ClassTable MakeTable() {
    ClassTable table;
    table.deviceClass = "POSPrinter";
    table.controlObjectDescription =
        "OPOS POSPrinter OLE Control Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
    // This is the edition PosPrinterTable reports. CommonPosPrinterTable replaces it with 1008000,
    // the value the scale and scanner tables also use.
    table.controlObjectVersion = 1003000;
    table.windowName = "OPOSPtrCO";
    // The callback rows use commands 0x6882 to 0x6885, which are this value plus 2 to plus 5,
    // written out as literals rather than derived. This matches the scanner and scale rule that
    // windowId plus 1 is kept by the engine. Changing this value means changing those four
    // literals as well.
    table.windowId = 0x6880;
    // Properties take member numbers 1 to 107 and then 134, 136, 137 and 138, 111 rows in all.
    // That leaves 108 to 133 and 135 to the method rows, so no number is shared. Only ResultCode,
    // ResultCodeExtended, State, ControlObjectDescription and ControlObjectVersion have roles
    // other than kForwarded, and the last two have no service index. Rows 94 to 101 are gated on
    // 1, BinaryConversion on 2, and the power rows 136 to 138 on 3, the value the scale table
    // names kRelease13. Wherever the last flag is true, the fifth is true as well.
    table.properties = {
        {1, "CheckHealthText", ValueType::kString, 1000001, false, kNoGate, PropertyRole::kForwarded, false},
        {2, "Claimed", ValueType::kBool, 1, false, kNoGate, PropertyRole::kForwarded, false},
        {3, "DeviceEnabled", ValueType::kBool, 3, true, kNoGate, PropertyRole::kForwarded, false},
        {4, "FreezeEvents", ValueType::kBool, 4, true, kNoGate, PropertyRole::kForwarded, false},
        {5, "OutputID", ValueType::kLong, 5, false, kNoGate, PropertyRole::kForwarded, false},
        {6, "ResultCode", ValueType::kLong, 6, false, kNoGate, PropertyRole::kResultCode, false},
        {7, "ResultCodeExtended", ValueType::kLong, 7, false, kNoGate, PropertyRole::kResultCodeExtended,
         false},
        {8, "State", ValueType::kLong, 9, false, kNoGate, PropertyRole::kState, false},
        {9, "ControlObjectDescription", ValueType::kString, kNoIndex, false, kNoGate,
         PropertyRole::kControlObjectDescription, false},
        {10, "ControlObjectVersion", ValueType::kLong, kNoIndex, false, kNoGate,
         PropertyRole::kControlObjectVersion, false},
        {11, "ServiceObjectDescription", ValueType::kString, 1000004, false, kNoGate,
         PropertyRole::kForwarded, false},
        {12, "ServiceObjectVersion", ValueType::kLong, 8, false, kNoGate, PropertyRole::kForwarded, false},
        {13, "DeviceDescription", ValueType::kString, 1000002, false, kNoGate, PropertyRole::kForwarded,
         false},
        {14, "DeviceName", ValueType::kString, 1000003, false, kNoGate, PropertyRole::kForwarded, false},
        {15, "CapConcurrentJrnRec", ValueType::kBool, 8501, false, kNoGate, PropertyRole::kForwarded, false},
        {16, "CapConcurrentJrnSlp", ValueType::kBool, 8502, false, kNoGate, PropertyRole::kForwarded, false},
        {17, "CapConcurrentRecSlp", ValueType::kBool, 8503, false, kNoGate, PropertyRole::kForwarded, false},
        {18, "CapCoverSensor", ValueType::kBool, 8504, false, kNoGate, PropertyRole::kForwarded, false},
        {19, "CapJrnPresent", ValueType::kBool, 8513, false, kNoGate, PropertyRole::kForwarded, false},
        {20, "CapJrn2Color", ValueType::kBool, 8505, false, kNoGate, PropertyRole::kForwarded, false},
        {21, "CapJrnBold", ValueType::kBool, 8506, false, kNoGate, PropertyRole::kForwarded, false},
        {22, "CapJrnDhigh", ValueType::kBool, 8507, false, kNoGate, PropertyRole::kForwarded, false},
        {23, "CapJrnDwide", ValueType::kBool, 8508, false, kNoGate, PropertyRole::kForwarded, false},
        {24, "CapJrnDwideDhigh", ValueType::kBool, 8509, false, kNoGate, PropertyRole::kForwarded, false},
        {25, "CapJrnEmptySensor", ValueType::kBool, 8510, false, kNoGate, PropertyRole::kForwarded, false},
        {26, "CapJrnItalic", ValueType::kBool, 8511, false, kNoGate, PropertyRole::kForwarded, false},
        {27, "CapJrnUnderline", ValueType::kBool, 8514, false, kNoGate, PropertyRole::kForwarded, false},
        {28, "CapRecPresent", ValueType::kBool, 8527, false, kNoGate, PropertyRole::kForwarded, false},
        {29, "CapRec2Color", ValueType::kBool, 8515, false, kNoGate, PropertyRole::kForwarded, false},
        {30, "CapRecBitmap", ValueType::kBool, 8517, false, kNoGate, PropertyRole::kForwarded, false},
        {31, "CapRecBold", ValueType::kBool, 8518, false, kNoGate, PropertyRole::kForwarded, false},
        {32, "CapRecDhigh", ValueType::kBool, 8519, false, kNoGate, PropertyRole::kForwarded, false},
        {33, "CapRecDwide", ValueType::kBool, 8520, false, kNoGate, PropertyRole::kForwarded, false},
        {34, "CapRecDwideDhigh", ValueType::kBool, 8521, false, kNoGate, PropertyRole::kForwarded, false},
        {35, "CapRecEmptySensor", ValueType::kBool, 8522, false, kNoGate, PropertyRole::kForwarded, false},
        {36, "CapRecItalic", ValueType::kBool, 8523, false, kNoGate, PropertyRole::kForwarded, false},
        {37, "CapRecLeft90", ValueType::kBool, 8524, false, kNoGate, PropertyRole::kForwarded, false},
        {38, "CapRecRight90", ValueType::kBool, 8528, false, kNoGate, PropertyRole::kForwarded, false},
        {39, "CapRecRotate180", ValueType::kBool, 8529, false, kNoGate, PropertyRole::kForwarded, false},
        {40, "CapRecStamp", ValueType::kBool, 8530, false, kNoGate, PropertyRole::kForwarded, false},
        {41, "CapRecUnderline", ValueType::kBool, 8531, false, kNoGate, PropertyRole::kForwarded, false},
        {42, "CapSlpPresent", ValueType::kBool, 8544, false, kNoGate, PropertyRole::kForwarded, false},
        {43, "CapSlpFullslip", ValueType::kBool, 8540, false, kNoGate, PropertyRole::kForwarded, false},
        {44, "CapSlp2Color", ValueType::kBool, 8532, false, kNoGate, PropertyRole::kForwarded, false},
        {45, "CapSlpBitmap", ValueType::kBool, 8534, false, kNoGate, PropertyRole::kForwarded, false},
        {46, "CapSlpBold", ValueType::kBool, 8535, false, kNoGate, PropertyRole::kForwarded, false},
        {47, "CapSlpDhigh", ValueType::kBool, 8536, false, kNoGate, PropertyRole::kForwarded, false},
        {48, "CapSlpDwide", ValueType::kBool, 8537, false, kNoGate, PropertyRole::kForwarded, false},
        {49, "CapSlpDwideDhigh", ValueType::kBool, 8538, false, kNoGate, PropertyRole::kForwarded, false},
        {50, "CapSlpEmptySensor", ValueType::kBool, 8539, false, kNoGate, PropertyRole::kForwarded, false},
        {51, "CapSlpItalic", ValueType::kBool, 8541, false, kNoGate, PropertyRole::kForwarded, false},
        {52, "CapSlpLeft90", ValueType::kBool, 8542, false, kNoGate, PropertyRole::kForwarded, false},
        {53, "CapSlpRight90", ValueType::kBool, 8545, false, kNoGate, PropertyRole::kForwarded, false},
        {54, "CapSlpRotate180", ValueType::kBool, 8546, false, kNoGate, PropertyRole::kForwarded, false},
        {55, "CapSlpUnderline", ValueType::kBool, 8547, false, kNoGate, PropertyRole::kForwarded, false},
        {56, "AsyncMode", ValueType::kBool, 8001, true, kNoGate, PropertyRole::kForwarded, true},
        {57, "CharacterSet", ValueType::kLong, 8002, true, kNoGate, PropertyRole::kForwarded, true},
        {58, "CharacterSetList", ValueType::kString, 1008001, false, kNoGate, PropertyRole::kForwarded,
         false},
        {59, "CoverOpen", ValueType::kBool, 8003, false, kNoGate, PropertyRole::kForwarded, false},
        {60, "ErrorStation", ValueType::kLong, 8004, false, kNoGate, PropertyRole::kForwarded, false},
        {61, "FlagWhenIdle", ValueType::kBool, 8005, true, kNoGate, PropertyRole::kForwarded, true},
        {62, "MapMode", ValueType::kLong, 8013, true, kNoGate, PropertyRole::kForwarded, true},
        {63, "JrnLineChars", ValueType::kLong, 8008, true, kNoGate, PropertyRole::kForwarded, true},
        {64, "JrnLineCharsList", ValueType::kString, 1008002, false, kNoGate, PropertyRole::kForwarded,
         false},
        {65, "JrnLineHeight", ValueType::kLong, 8009, true, kNoGate, PropertyRole::kForwarded, true},
        {66, "JrnLineSpacing", ValueType::kLong, 8010, true, kNoGate, PropertyRole::kForwarded, true},
        {67, "JrnLineWidth", ValueType::kLong, 8011, false, kNoGate, PropertyRole::kForwarded, false},
        {68, "JrnLetterQuality", ValueType::kBool, 8007, true, kNoGate, PropertyRole::kForwarded, true},
        {69, "JrnEmpty", ValueType::kBool, 8006, false, kNoGate, PropertyRole::kForwarded, false},
        {70, "JrnNearEnd", ValueType::kBool, 8012, false, kNoGate, PropertyRole::kForwarded, false},
        {71, "RecLineChars", ValueType::kLong, 8016, true, kNoGate, PropertyRole::kForwarded, true},
        {72, "RecLineCharsList", ValueType::kString, 1008003, false, kNoGate, PropertyRole::kForwarded,
         false},
        {73, "RecLineHeight", ValueType::kLong, 8017, true, kNoGate, PropertyRole::kForwarded, true},
        {74, "RecLineSpacing", ValueType::kLong, 8018, true, kNoGate, PropertyRole::kForwarded, true},
        {75, "RecLineWidth", ValueType::kLong, 8020, false, kNoGate, PropertyRole::kForwarded, false},
        {76, "RecLetterQuality", ValueType::kBool, 8015, true, kNoGate, PropertyRole::kForwarded, true},
        {77, "RecEmpty", ValueType::kBool, 8014, false, kNoGate, PropertyRole::kForwarded, false},
        {78, "RecNearEnd", ValueType::kBool, 8021, false, kNoGate, PropertyRole::kForwarded, false},
        {79, "RecSidewaysMaxLines", ValueType::kLong, 8023, false, kNoGate, PropertyRole::kForwarded, false},
        {80, "RecSidewaysMaxChars", ValueType::kLong, 8022, false, kNoGate, PropertyRole::kForwarded, false},
        {81, "RecLinesToPaperCut", ValueType::kLong, 8019, false, kNoGate, PropertyRole::kForwarded, false},
        {82, "SlpLineChars", ValueType::kLong, 8026, true, kNoGate, PropertyRole::kForwarded, true},
        {83, "SlpLineCharsList", ValueType::kString, 1008004, false, kNoGate, PropertyRole::kForwarded,
         false},
        {84, "SlpLineHeight", ValueType::kLong, 8027, true, kNoGate, PropertyRole::kForwarded, true},
        {85, "SlpLineSpacing", ValueType::kLong, 8029, true, kNoGate, PropertyRole::kForwarded, true},
        {86, "SlpLineWidth", ValueType::kLong, 8030, false, kNoGate, PropertyRole::kForwarded, false},
        {87, "SlpLetterQuality", ValueType::kBool, 8025, true, kNoGate, PropertyRole::kForwarded, true},
        {88, "SlpEmpty", ValueType::kBool, 8024, false, kNoGate, PropertyRole::kForwarded, false},
        {89, "SlpNearEnd", ValueType::kBool, 8032, false, kNoGate, PropertyRole::kForwarded, false},
        {90, "SlpSidewaysMaxLines", ValueType::kLong, 8034, false, kNoGate, PropertyRole::kForwarded, false},
        {91, "SlpSidewaysMaxChars", ValueType::kLong, 8033, false, kNoGate, PropertyRole::kForwarded, false},
        {92, "SlpMaxLines", ValueType::kLong, 8031, false, kNoGate, PropertyRole::kForwarded, false},
        {93, "SlpLinesNearEndToEnd", ValueType::kLong, 8028, false, kNoGate, PropertyRole::kForwarded, false},
        {94, "CapCharacterSet", ValueType::kLong, 8548, false, 1, PropertyRole::kForwarded, false},
        {95, "CapTransaction", ValueType::kBool, 8549, false, 1, PropertyRole::kForwarded, false},
        {96, "RecBarCodeRotationList", ValueType::kString, 1008007, false, 1, PropertyRole::kForwarded,
         false},
        {97, "SlpBarCodeRotationList", ValueType::kString, 1008008, false, 1, PropertyRole::kForwarded,
         false},
        {98, "ErrorLevel", ValueType::kLong, 8035, false, 1, PropertyRole::kForwarded, false},
        {99, "ErrorString", ValueType::kString, 1008005, false, 1, PropertyRole::kForwarded, false},
        {100, "FontTypefaceList", ValueType::kString, 1008006, false, 1, PropertyRole::kForwarded, false},
        {101, "RotateSpecial", ValueType::kLong, 8036, true, 1, PropertyRole::kForwarded, false},
        {102, "CapJrnNearEndSensor", ValueType::kBool, 8512, false, kNoGate, PropertyRole::kForwarded, false},
        {103, "CapRecBarCode", ValueType::kBool, 8516, false, kNoGate, PropertyRole::kForwarded, false},
        {104, "CapRecNearEndSensor", ValueType::kBool, 8525, false, kNoGate, PropertyRole::kForwarded, false},
        {105, "CapSlpBarCode", ValueType::kBool, 8533, false, kNoGate, PropertyRole::kForwarded, false},
        {106, "CapSlpNearEndSensor", ValueType::kBool, 8543, false, kNoGate, PropertyRole::kForwarded, false},
        {107, "CapRecPapercut", ValueType::kBool, 8526, false, kNoGate, PropertyRole::kForwarded, false},
        {134, "BinaryConversion", ValueType::kLong, 11, true, 2, PropertyRole::kForwarded, true},
        {136, "CapPowerReporting", ValueType::kLong, 501, false, 3, PropertyRole::kForwarded, false},
        {137, "PowerNotify", ValueType::kLong, 13, true, 3, PropertyRole::kForwarded, true},
        {138, "PowerState", ValueType::kLong, 14, false, 3, PropertyRole::kForwarded, false},
    };
    using R = MethodRole;
    // Methods take numbers 108 to 133 plus 135. Each forwarded row takes its service place from
    // the enum; for example, PrintBarCode (124) uses kPrintBarCode, place 17, whose service entry
    // carries the same lslllll signature. The four callback rows carry an event number from 1 to 4
    // with that event's signature, plus a window command. SOProcessID has its own role and neither
    // a service place nor a command. TransactionPrint and ValidateData are the only gated methods,
    // on gate 1, like properties 94 to 101.
    table.methods = {
        {108, "Open", "s", R::kOpen, kNone, kNoGate, kNone, kNone},
        {109, "Close", "", R::kClose, kNone, kNoGate, kNone, kNone},
        {110, "Claim", "l", R::kForwarded, kClaim, kNoGate, kNone, kNone},
        {111, "Release", "", R::kForwarded, kRelease, kNoGate, kNone, kNone},
        {112, "CheckHealth", "l", R::kForwarded, kCheckHealth, kNoGate, kNone, kNone},
        {113, "ClearOutput", "", R::kForwarded, kClearOutput, kNoGate, kNone, kNone},
        {114, "DirectIO", "lLS", R::kForwarded, kDirectIO, kNoGate, kNone, kNone},
        {115, "PrintNormal", "ls", R::kForwarded, kPrintNormal, kNoGate, kNone, kNone},
        {116, "PrintTwoNormal", "lss", R::kForwarded, kPrintTwoNormal, kNoGate, kNone, kNone},
        {117, "PrintImmediate", "ls", R::kForwarded, kPrintImmediate, kNoGate, kNone, kNone},
        {118, "BeginInsertion", "l", R::kForwarded, kBeginInsertion, kNoGate, kNone, kNone},
        {119, "EndInsertion", "", R::kForwarded, kEndInsertion, kNoGate, kNone, kNone},
        {120, "BeginRemoval", "l", R::kForwarded, kBeginRemoval, kNoGate, kNone, kNone},
        {121, "EndRemoval", "", R::kForwarded, kEndRemoval, kNoGate, kNone, kNone},
        {122, "CutPaper", "l", R::kForwarded, kCutPaper, kNoGate, kNone, kNone},
        {123, "RotatePrint", "ll", R::kForwarded, kRotatePrint, kNoGate, kNone, kNone},
        {124, "PrintBarCode", "lslllll", R::kForwarded, kPrintBarCode, kNoGate, kNone, kNone},
        {125, "PrintBitmap", "lsll", R::kForwarded, kPrintBitmap, kNoGate, kNone, kNone},
        {126, "SetBitmap", "llsll", R::kForwarded, kSetBitmap, kNoGate, kNone, kNone},
        {127, "SetLogo", "ls", R::kForwarded, kSetLogo, kNoGate, kNone, kNone},
        {128, "SODirectIO", "lLS", R::kCallback, kNone, kNoGate, 1, 0x6882},
        {129, "SOError", "lllL", R::kCallback, kNone, kNoGate, 2, 0x6883},
        {130, "SOOutputComplete", "l", R::kCallback, kNone, kNoGate, 3, 0x6884},
        {131, "SOStatusUpdate", "l", R::kCallback, kNone, kNoGate, 4, 0x6885},
        {132, "TransactionPrint", "ll", R::kForwarded, kTransactionPrint, 1, kNone, kNone},
        {133, "ValidateData", "ls", R::kForwarded, kValidateData, 1, kNone, kNone},
        {135, "SOProcessID", "", R::kProcessId, kNone, kNoGate, kNone, kNone},
    };
    // The printer's entries follow the common ones, in the order the enum above counts. Their
    // signatures are the same strings as in the matching method rows. TransactionPrint and
    // ValidateData are the two entries whose last flag is true, as it is for the scale's
    // DisplayText and ZeroScale, which that table says an older service object need not have.
    table.serviceMethods = WithCommonServiceMethods({
        {"ClearOutput", "", true, false},
        {"BeginInsertion", "l", true, false},
        {"BeginRemoval", "l", true, false},
        {"EndInsertion", "", true, false},
        {"EndRemoval", "", true, false},
        {"CutPaper", "l", true, false},
        {"PrintBarCode", "lslllll", true, false},
        {"PrintBitmap", "lsll", true, false},
        {"PrintImmediate", "ls", true, false},
        {"PrintNormal", "ls", true, false},
        {"PrintTwoNormal", "lss", true, false},
        {"RotatePrint", "ll", true, false},
        {"SetBitmap", "llsll", true, false},
        {"SetLogo", "ls", true, false},
        {"TransactionPrint", "ll", true, true},
        {"ValidateData", "ls", true, true},
    });
    // Numbers 1 to 4 are the ones carried, in order, by the callback rows SODirectIO, SOError,
    // SOOutputComplete and SOStatusUpdate, and each event has its callback's signature.
    table.events = {
        {1, "DirectIOEvent", "lLS"},
        {2, "ErrorEvent", "lllL"},
        {3, "OutputCompleteEvent", "l"},
        {4, "StatusUpdateEvent", "l"},
    };
    return table;
}

}  // namespace

// Built on the first call and kept for the process, so every caller gets a reference to the same
// table.
const ClassTable& PosPrinterTable() {
    static const ClassTable table = MakeTable();
    return table;
}

const ClassTable& CommonPosPrinterTable() {
    // Copies MakeTable's result once into its own static, so this edition and PosPrinterTable's
    // are separate objects.
    static const ClassTable table = [] {
        ClassTable common = MakeTable();
        // Besides the two renamed rows below, this is the only difference from PosPrinterTable.
        common.controlObjectVersion = 1008000;
        // Rows are found by service place rather than by name, so only the Claim (110) and Release
        // (111) rows match. table.serviceMethods is left untouched, so both rows still resolve the
        // same service entries as in PosPrinterTable.
        for (MethodRow& row : common.methods) {
            if (row.serviceMethod == kClaim) row.name = "ClaimDevice";
            if (row.serviceMethod == kRelease) row.name = "ReleaseDevice";
        }
        return common;
    }();
    return table;
}

}  // namespace control
