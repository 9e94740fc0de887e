// The keyboard double's driver as a kernel service of the Wine prefix: installed and started on
// first use, left running for every later test program of the prefix.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/Handles.h"

namespace kbdsim {

// The driver file beside the test program.
std::wstring DriverFileBesideProgram();

// Installs the service (or points it at `driverFile`) and starts it unless it runs; several
// programs may call it at once. Then opens the driver's control device. An invalid handle when any
// step failed; `failure` then says which, with the Win32 error.
platform::UniqueHandle StartKeyboardDriver(const std::wstring& driverFile, std::string& failure);

}  // namespace kbdsim
