/*
 * Lays out the printer tester's window for an edition as a FormDescription. Four button columns
 * sit side by side, each under a group label, with the binary-conversion list under the second
 * column and the station list under the third. The description boxes fill three rows of two pairs
 * beneath them, with the status line along the bottom. Only names and captions come from the
 * edition; positions are fixed.
 */
#include "testers/printer/core/PrinterTester.h"

namespace testers::printer {

namespace {

using forms::ControlDescription;
using forms::ControlKind;

// Columns wide enough for the longest caption on one line ("Printer Specific Properties").
constexpr int kColumnWidth = 170;
// 180: each column's width plus a 10-pixel gap.
constexpr int kColumnStep = kColumnWidth + 10;
constexpr int kRowHeight = 30;
constexpr int kButtonHeight = 26;

// A short alias so the many placements below stay readable.
constexpr auto Control = forms::PlacedControl;

// A column of buttons under its group label.
void AddColumn(std::vector<ControlDescription>& controls, int x, const char* group,
               const std::vector<std::pair<std::string, std::string>>& buttons) {
    // The group label sits at y 10, above the first button at y 32.
    controls.push_back(
        Control(ControlKind::Label, std::string("lbl") + group, group, x, 10, kColumnWidth, 18));
    int y = 32;
    for (const auto& [name, caption] : buttons) {
        controls.push_back(Control(ControlKind::Button, name, caption, x, y, kColumnWidth, kButtonHeight));
        // Button i of a column is at y 32 + 30i, leaving a 4-pixel gap under each 26-pixel button.
        y += kRowHeight;
    }
}

std::vector<forms::ItemEntry> Items(const std::vector<forms::ListItem>& list) {
    std::vector<forms::ItemEntry> items;
    for (const forms::ListItem& item : list) items.push_back({item.text, item.data});
    return items;
}

}  // namespace

forms::FormDescription PrinterTesterForm(const PrinterEdition& edition) {
    const forms::TesterValues& values = edition.values;
    forms::FormDescription form;
    form.name = edition.program.window;
    form.title = edition.program.title;
    // 10 + 4 * 180 = 730: a left margin plus four column steps.
    form.width = 10 + 4 * kColumnStep;
    form.height = 560;
    for (const forms::HostedEntry& hosted : edition.program.hosted)
        form.hosted.push_back(forms::Hosted(hosted));

    std::vector<ControlDescription>& controls = form.controls;
    AddColumn(controls, 10, "Common Methods",
              {{"Open", "Open "},
               {values.claimMethod, values.claimMethod},
               {values.releaseMethod, values.releaseMethod},
               {"Close", "Close"},
               {"CheckHealth", "CheckHealth"},
               {"ClearOutput", "ClearOutput"},
               {"DirectIO", "DirectIO"},
               {"LoopTest", values.loopTestCaption},
               {"Exit", values.exitCaption}});
    AddColumn(controls, 10 + kColumnStep, "Common R/W Properties",
              {{"EnableDevice", "Enable Device"},
               {"DisableDevice", "Disable Device"},
               {"FreezeEvents", "FreezeEvents"},
               {"UnFreezeEvents", "UnFreeze Events"},
               {"GetEnableDevice", "GetEnableDevice"},
               {"GetFreezeEvents", "GetFreezeEvents"},
               {"cmdBinConv", "Binary Conv"}});
    // At y 32 + 7 * 30 = 242, just under the seventh button, Binary Conv, which spans 212 to 238.
    ControlDescription conversion = Control(ControlKind::DropDownList, values.binaryConversionList, "None",
                                            10 + kColumnStep, 32 + 7 * kRowHeight, kColumnWidth, 120);
    conversion.items = Items(forms::BinaryConversionItemsMixedCase());
    controls.push_back(conversion);
    AddColumn(controls, 10 + 2 * kColumnStep, "Common  R Properties",
              {{"CheckHealthText", "CheckHealthText"},
               {"Claimed", "Claimed"},
               {"ResultCode", "ResultCode"},
               {"ResultCodeEx", "ResultCodeEx"},
               {"State", "State"},
               {"DeviceName", "DeviceName"},
               {"PrtSpecificProperties", "Printer Specific Properties"},
               {"cmdAddProp", "Additional Properties"}});
    AddColumn(controls, 10 + 3 * kColumnStep, "Specific Methods",
              {{"cmdPrintNormal", "PrintNormal"},
               {"PrintTwoNormal", "PrintTwoNormal"},
               {"PrintImmediate", "PrintImmediate"},
               {"BeginInsertion", "BeginInsertion"},
               {"EndInsertion", "EndInsertion"},
               {"BeginRemoval", "BeginRemoval"},
               {"EndRemoval", "EndRemoval"},
               {"CutPaper", "CutPaper"},
               {"RotatePrint", "RotatePrint"},
               {"PrintBarCode", "PrintBarCode"},
               {"PrintBitmap", "PrintBitmap"},
               {"SetBitmap", "SetBitmap"},
               {"SetLogo", "SetLogo"}});

    // The station list shows " Journal" with no item selected, so that the station rule's defaults
    // hold until a station is picked.
    controls.push_back(Control(ControlKind::Label, "lblStation", edition.stationLabel, 10 + 2 * kColumnStep,
                               280, kColumnWidth, 18));
    // Placed at y 300 under its label at 280, below the third column, whose eighth and last button
    // ends at 268.
    ControlDescription stations = Control(ControlKind::DropDownList, kStationList, " Journal",
                                          10 + 2 * kColumnStep, 300, kColumnWidth, 160);
    stations.items = Items(StationItems());
    controls.push_back(stations);

    static const char* const kDescriptionLabels[] = {"CO Desc",    "CO Version", "SO Desc",
                                                     "SO Version", "Dev Desc",   "Dev Name"};
    // Indexes kDescriptionLabels by the same i, so the edition may have at most six description
    // boxes.
    for (size_t i = 0; i < values.descriptionBoxes.size(); ++i) {
        // Even indices go at x 10 and odd ones at x 370 (two column steps over), giving three rows
        // at y 430, 458 and 486 for six boxes.
        const int x = 10 + static_cast<int>(i % 2) * 2 * kColumnStep;
        const int y = 430 + static_cast<int>(i / 2) * 28;
        controls.push_back(Control(ControlKind::Label, std::string("lbl") + values.descriptionBoxes[i],
                                   kDescriptionLabels[i], x, y + 3, 80, 18));
        // Each box starts 85 pixels right of its label and is 2 * 180 - 95 = 265 wide, so a
        // left-column box ends at 360, before the right column's labels at 370.
        controls.push_back(Control(ControlKind::TextBox, values.descriptionBoxes[i], "", x + 85, y,
                                   2 * kColumnStep - 95, 22));
    }
    // Spans x 10 to 720 at y 520, inside the 730-pixel width and the 560-pixel height.
    controls.push_back(
        Control(ControlKind::TextBox, forms::kStatusLine, "", 10, 520, 4 * kColumnStep - 10, 24));
    return form;
}

}  // namespace testers::printer
