// The demo's scenes. Each sets up the simulated devices it needs on their named pipes (or the
// keyboard double), writes their profiles, drives the devices through their service objects as an
// application does and checks what the devices did; it removes what it set up when it ends. A scene
// runs one step or several, and a failed step never keeps the steps after it from running.
#pragma once

#include <string>

#include "demo/DemoDevice.h"
#include "tests/harness/DeviceProfile.h"

namespace demo {

void PrintReceipt(Session& session);
void ShowTextOnLineDisplay(Session& session);
void ScanLabel(Session& session);
// An opened scanner with DecodeData and DataEventEnabled set: its data event for the EAN-13 label
// `barCode`, with the label and its symbology.
void ExpectEan13DataEvent(Session& session, DemoDevice& scanner, const std::string& barCode);
// A POS key, a keylock turn and a card swipe, with the POS keyboard and the MSR claimed together.
void UseKeyboardDevices(Session& session);
// A POS key and a keylock turn of the remote keyboard unit, through RemoteKeyboardPort.exe.
void UseRemoteKeyboardPort(Session& session);
// A receipt printed and a cash drawer kicked through PrinterPort.exe.
void UsePrinterPort(Session& session);
// A scanned label and a weight of the single-cable scale and scanner unit, through ScaleScannerPort.exe.
void UseScaleScannerPort(Session& session);
// A key turn of the remote keyboard unit reaching the application through RemoteKeyboardService.
void TurnRemoteKeylock(Session& session);
// A key of the remote keyboard unit reaching the application through RemoteKeyboardService.
void PressRemoteKey(Session& session);
// A card swiped on the remote keyboard unit, and a worn one, through RemoteKeyboardService's MSR.
void SwipeRemoteCard(Session& session);
// A tone sounded on the remote keyboard unit's buzzer through RemoteKeyboardService.
void SoundRemoteTone(Session& session);
// The port printer enabled through PrinterPort.exe, its cover and paper followed.
void UsePortPrinter(Session& session);
// A receipt with a bar code printed on the port printer, synchronously and asynchronously.
void PrintPortPrinterReceipt(Session& session);
// Text on the remote keyboard unit's customer display, through RemoteKeyboardService.
void ShowTextOnRemoteDisplay(Session& session);
// A label scanned and an item weighed on the single-cable unit, one line, through ScaleScannerService.
void WeighItem(Session& session);
// A cash drawer opened and closed, and an AC failure and its return, on the terminal board.
void UseDrawerAndPower(Session& session);
// A receipt printed through PrinterControl.ocx, the POSPrinter control object on a form.
void PrintReceiptThroughPrinterControl(Session& session);

// The thermal printer of PrinterService with a receipt station of 40 columns and a cutter, on `pipe`.
constexpr char kThermalPrinterProgId[] = "OPOS.POSPrinter.PrinterService.Thermal.1";
void WriteThermalReceiptProfile(harness::DeviceProfile& profile, const std::string& pipe);

// The printers' arguments: PrintNormal's station (PTR_S_RECEIPT) and CutPaper's percentage.
inline const Explained kReceiptStation = Coded(2, "receipt");
inline const Explained kCutPercentage = Coded(90, "percent");

// A weight in thousandths of a kilogram as "1.250 kg".
std::string Kilograms(long thousandths);

// The name of a simulator's pipe, its port in the profile.
inline std::string DemoPipe(const char* device) {
    return std::string("\\\\.\\pipe\\tallyra-demo-") + device;
}

}  // namespace demo
