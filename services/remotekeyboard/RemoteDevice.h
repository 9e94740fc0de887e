// What the remote keyboard unit's service objects share on top of the port-server binding: the port
// server they bind to, their event source, the profile values every class reads, and their
// statistics block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/ProfileSource.h"
#include "framework/portclient/PortServerService.h"

namespace remotekbd {

constexpr char kPortServerProgId[] = "OPOS.PortObject.RemoteKeyboardPort.SOIF.1";
constexpr char kEventSource[] = "RemoteKeyboardService";

// The profile values of every class beyond the base's.
struct RemoteProfile {
    std::string model;
    std::string portInitialize;
    int32_t commandTimeout = 3000;
    int32_t deviceType = 13;
};

// Reads Port (default "COM7"), Port_Initialize_String, Command_Timeout, Model (the class's default)
// and the trace switches into `basics` and the answer; the device type follows Model.
RemoteProfile ReadRemoteProfile(const ProfileSource& key, ProfileBasics& basics, const char* modelDefault,
                                bool knowsRlxEk);

// The statistics block under the library's event source, with the device label of the system's
// language.
StatisticsSpec RemoteStatistics(std::string_view englishLabel, std::string_view japaneseLabelUtf8);

// The binding of a class's unit to RemoteKeyboardPort (`progId`: another port server, for tests).
PortServerTraits RemotePortTraits(int32_t unit, const char* progId);

// Whether one of the binding's events (busy, CTS...) is set now; false for none.
bool IsSet(HANDLE event);

}  // namespace remotekbd
