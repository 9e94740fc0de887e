/*
 * Builds the pieces that every remote keyboard service class shares. These are the profile values
 * with their defaults, the statistics block, the binding traits for the port server, and a test
 * that checks an event without blocking.
 */
#include "services/remotekeyboard/RemoteDevice.h"

#include "framework/ras/EventText.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

namespace remotekbd {

RemoteProfile ReadRemoteProfile(const ProfileSource& key, ProfileBasics& basics, const char* modelDefault,
                                bool knowsRlxEk) {
    RemoteProfile profile;
    // Port goes into the base's `basics`, not the returned profile; every key falls back to its
    // default when the profile lacks it.
    basics.port = key.GetString("Port").value_or("COM7");
    profile.portInitialize = key.GetString("Port_Initialize_String").value_or("9600,N,8,1");
    profile.commandTimeout = CommandTimeoutFromProfile(key.GetLong("Command_Timeout"));
    profile.model = key.GetString("Model").value_or(modelDefault);
    // Derived after the Model default is applied, so a profile without Model still gets the device
    // type of the class's own default model.
    profile.deviceType = DeviceTypeFromModel(profile.model, knowsRlxEk);
    basics.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    basics.traceSeparate = key.GetBool("Trace_Separate");
    basics.traceTick = key.GetBool("Trace_Tick");
    // Set to 1 whatever the profile says.
    basics.capPowerReporting = 1;
    return profile;
}

StatisticsSpec RemoteStatistics(std::string_view englishLabel, std::string_view japaneseLabelUtf8) {
    StatisticsSpec spec;
    spec.keep = true;
    spec.label = ras::LocalizedText(englishLabel, japaneseLabelUtf8);
    // Event source and module name are both the library's event source.
    spec.eventSource = kEventSource;
    spec.moduleName = kEventSource;
    return spec;
}

PortServerTraits RemotePortTraits(int32_t unit, const char* progId) {
    PortServerTraits traits;
    traits.progId = progId;
    traits.program = CSOIFDriver::Program::kRemoteKeyboardPort;
    traits.unit = unit;
    return traits;
}

bool IsSet(HANDLE event) {
    // A zero time-out polls without blocking; a null handle answers false without calling the wait
    // at all.
    return event != nullptr && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace remotekbd
