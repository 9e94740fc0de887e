// The constants of the library's three device classes: their property numbers beyond the common
// ones, versions, names and descriptions.
#pragma once

#include <cstdint>

namespace drawerpower {

namespace drawer_property {
constexpr int32_t kDrawerOpened = 1001;
constexpr int32_t kCapStatus = 1501;
}  // namespace drawer_property

constexpr int32_t kDrawerServiceObjectVersion = 1003007;
constexpr int32_t kPowerServiceObjectVersion = 1001013;

constexpr char kDrawerProfileClass[] = "CashDrawer";
constexpr char kPowerProfileClass[] = "KvPowerSupplyUnit";
// Read for its "Execute Mode" only.
constexpr char kBoardKey[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\KvMultiPortBoard\\KvTarn";

constexpr char kEventSource[] = "DrawerPowerService";

// Event-log entries the device classes write themselves (the link and the statistics write others).
constexpr uint32_t kEventErrorOccurred = 0xC000006A;  // "%3 error occurred ..."
constexpr uint32_t kEventNoAnswer = 0xC000006B;
constexpr uint32_t kEventFailed = 0xC000006F;   // "%3 failed ..."
constexpr uint32_t kEventTimeout = 0xC0000070;  // "Timeout occurred in waiting %3 ..."
constexpr uint32_t kEventSoftDump = 0x400001FB;

constexpr char kDrawerDescription[] = "Tallyra Korvane Tarn CashDrawer";
constexpr char kDrawerServiceDescription[] =
    "OPOS CashDrawer Service Object\r\nCopyright (C) Korvane Tallyra Systems. All rights reserved.";
// DeviceName of drawer 1 and drawer 2.
constexpr const char* kDrawerDeviceNames[2] = {"Korvane Tarn Cash Drawer 1", "Korvane Tarn Cash Drawer 2"};
// The claim mutex of each drawer.
constexpr const char* kDrawerClaimMutexes[2] = {"Tallyra CashDrawer Claimed", "Tallyra CashDrawer2 Claimed"};

constexpr char kPowerDescription[] = "Tallyra Q800 Korvane Tarn Power Supply Unit";
constexpr char kPowerDeviceName[] = "Korvane Tarn Power Supply Unit";
constexpr char kPowerServiceDescription[] =
    "Korvane Tarn Power Supply Unit Service Object\r\nCopyright (C) Korvane Tallyra Systems. All rights "
    "reserved.";
constexpr char kPowerClaimMutex[] = "Tallyra Power Claimed";

}  // namespace drawerpower
