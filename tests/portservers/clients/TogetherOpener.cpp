// An application that opens a device together with another one: arguments device class, device
// name, and three named events (manual reset) that the test made: "go", "opened" and "close". It
// waits for "go", opens the device through the stand-in control object (and enables it), sets
// "opened", waits for "close" with its thread taking calls, closes the device and ends: 0 when the
// device opened and closed, 2 for wrong arguments, 3 when it did not open, 4 when a wait ran out.
#include <windows.h>
#include <objbase.h>

#include "framework/service/core/CommonProperties.h"
#include "platform/win32/Handles.h"
#include "tests/harness/MessagePump.h"
#include "tests/harness/StandInControlObject.h"

namespace {

constexpr DWORD kPatienceMs = 60000;  // the test sets each event long before

platform::UniqueHandle OpenNamedEvent(const char* name) {
    return platform::UniqueHandle(::OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name));
}

int Run(const char* deviceClass, const char* name, HANDLE go, HANDLE opened, HANDLE close) {
    if (::WaitForSingleObject(go, kPatienceMs) != WAIT_OBJECT_0) return 4;
    harness::StandInControlObject co;
    if (co.Open(deviceClass, name) != 0) return 3;
    co.CallLong(L"SetPropertyNumber", {opos::property::kDeviceEnabled, 1});
    ::SetEvent(opened);
    if (!harness::PumpUntilSignalled(close, kPatienceMs)) return 4;
    return co.Close() == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const platform::UniqueHandle go = OpenNamedEvent(argv[3]);
    const platform::UniqueHandle opened = OpenNamedEvent(argv[4]);
    const platform::UniqueHandle close = OpenNamedEvent(argv[5]);
    if (!go.Valid() || !opened.Valid() || !close.Valid()) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int exitCode = Run(argv[1], argv[2], go.Get(), opened.Get(), close.Get());
    ::CoUninitialize();
    return exitCode;
}
