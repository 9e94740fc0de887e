// The printer testers' device, for their UI tests and the demo's pictures: the profile of the
// testers' default device name on PrinterService.dll's thermal printer, and the simulated printer
// serving its port, both kept by the launch.
#pragma once

#include <string>

#include "tests/sim/pipe/PipeEndpoint.h"
#include "tests/sim/printer/PrinterDevice.h"
#include "tests/testers/TesterLaunch.h"

namespace harness {

struct LaunchedPrinter {
    DeviceProfile& profile;
    sim::PrinterDevice& printer;
};

// A thermal printer with journal and receipt, 40 characters a line, as "DefaultPOSPrinter" on `pipe`.
inline LaunchedPrinter ServeDefaultPrinter(TesterLaunch& launch, const std::string& pipe) {
    DeviceProfile& profile =
        launch.Profile("POSPrinter", "DefaultPOSPrinter", "OPOS.POSPrinter.PrinterService.Thermal.1");
    profile.SetString("Port", pipe)
        .SetString("Model", "Thermal")
        .SetString("Present_Receipt", "TRUE")
        .SetString("Present_Journal", "TRUE")
        .SetString("Receipt\\Line_Chars_List", "40")
        .SetDword("Receipt\\Line_Chars", 40)
        .SetString("Journal\\Line_Chars_List", "40")
        .SetDword("Journal\\Line_Chars", 40);
    sim::PrinterDevice& printer = launch.Keep<sim::PrinterDevice>();
    launch.Keep<sim::PipeEndpoint>(pipe, printer);
    return {profile, printer};
}

}  // namespace harness
