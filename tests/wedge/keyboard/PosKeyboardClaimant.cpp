// A second process for the POS keyboard tests. With three arguments (device, event, key) it opens
// the POS keyboard named by the first, claims and enables it, signals the named event of the second
// and waits for a POS key: it ends with 0 when the key's POSKeyData is the third argument, 1 for
// another key, 2 when none came within a minute. With two arguments it only opens the device (its
// profile then rewrites the machine-wide key table), signals, and closes it and ends with 0 once the
// event named as the second argument plus "_quit" is set. 3: the device could not be made ready.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <string>

#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"

namespace {

void Signal(const char* name) {
    const HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (ready == nullptr) return;
    ::SetEvent(ready);
    ::CloseHandle(ready);
}

int OpenOnly(harness::StandInControlObject& co, const char* device, const char* ready) {
    const std::string quitName = std::string(ready) + "_quit";
    const HANDLE quit = ::OpenEventA(SYNCHRONIZE, FALSE, quitName.c_str());
    if (quit == nullptr || co.Open("POSKeyboard", device) != 0) return 3;
    Signal(ready);
    const bool told = harness::PumpUntilSignalled(quit, 60000);
    ::CloseHandle(quit);
    return told ? 0 : 2;
}

int WaitForKey(harness::StandInControlObject& co, const char* device, const char* ready, long expected) {
    if (co.Open("POSKeyboard", device) != 0 || co.CallLong(L"Claim", {1000}) != 0) return 3;
    co.Call(L"SetPropertyNumber", {3L, 1L});  // DeviceEnabled
    co.Call(L"SetPropertyNumber", {2L, 1L});  // DataEventEnabled
    Signal(ready);
    if (!harness::PumpUntil([&] { return !co.Events().Events().empty(); }, 60000)) return 2;
    return co.GetPropertyNumber(12001) == expected ? 0 : 1;  // POSKeyData
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 4;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 3;
    {
        harness::StandInControlObject co;
        exitCode = argc == 3 ? OpenOnly(co, argv[1], argv[2]) : WaitForKey(co, argv[1], argv[2], std::atol(argv[3]));
        co.Close();
    }
    ::CoUninitialize();
    return exitCode;
}
