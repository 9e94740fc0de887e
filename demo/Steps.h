// The titles of the demo's steps, in the order they run: the list at the transcript's top shows
// them under the numbers their headings carry, and each scene begins its steps with them.
#pragma once

namespace demo::step {

// The steps run in the order declared here, and each scene passes its step's title to BeginStep.
constexpr char kRegistered[] = "the service libraries registered with regsvr32";
constexpr char kReceipt[] = "a receipt printed on the thermal printer through PrinterService";
constexpr char kLineDisplay[] = "text on the line display through LineDisplayService";
// Opened by ScanLabel.
constexpr char kScanner[] = "a label scanned by the handheld scanner through ScannerService";
constexpr char kKeyboardReady[] = "the POS keyboard and the MSR claimed, the keylock enabled";
constexpr char kPosKey[] = "a POS key pressed";
constexpr char kKeylock[] = "the keylock turned";
constexpr char kSwipe[] = "a card swiped while the POS keyboard is claimed";
constexpr char kDrawer[] = "a cash drawer opened and closed on the terminal board";
constexpr char kAcPower[] = "an AC power failure and its return";
constexpr char kRemoteKeyboardPort[] = "a POS key and a keylock turn through RemoteKeyboardPort";
constexpr char kPrinterPort[] = "a receipt and a drawer kick through PrinterPort";
// Opened by UseScaleScannerPort, whose documents talk to the port server directly, with no service
// object in between.
constexpr char kScaleScannerPort[] = "a label and a weight through ScaleScannerPort";
constexpr char kRemoteKeylock[] = "a key turn of the remote keyboard unit through RemoteKeyboardService";
constexpr char kRemotePosKey[] = "a POS key of the remote keyboard unit through RemoteKeyboardService";
constexpr char kRemoteSwipe[] = "a card swiped on the remote keyboard unit through RemoteKeyboardService";
// Opened by SoundRemoteTone, which covers both the synchronous and the asynchronous Sound.
constexpr char kRemoteTone[] = "a tone sounded on the remote keyboard unit through RemoteKeyboardService";
constexpr char kRemoteDisplay[] =
    "text on the remote keyboard unit's customer display through RemoteKeyboardService";
constexpr char kPortPrinterStatus[] = "the port printer enabled through PrinterPort and its status followed";
constexpr char kPortPrinterReceipt[] =
    "a receipt with a bar code printed on the port printer through PrinterPort";
// Opened by WeighItem; the scanned label and both weight reads fall under this one heading.
constexpr char kWeighItem[] =
    "a label scanned and an item weighed on the single-cable unit through ScaleScannerService";
constexpr char kPrinterControl[] = "a receipt printed through PrinterControl";

}  // namespace demo::step
