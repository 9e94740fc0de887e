// The identity of the shell's test port server (ShellTestPort.exe), shared by the program and its
// tests.
#pragma once

#include <windows.h>

// {5B0C7F0E-3A1D-4C61-8E59-6F1D2C3B4A01}
inline const CLSID kShellTestPortClsid = {
    0x5b0c7f0e, 0x3a1d, 0x4c61, {0x8e, 0x59, 0x6f, 0x1d, 0x2c, 0x3b, 0x4a, 0x01}};
// {5B0C7F0E-3A1D-4C61-8E59-6F1D2C3B4A03}
inline const IID kShellTestPortDispatch = {
    0x5b0c7f0e, 0x3a1d, 0x4c61, {0x8e, 0x59, 0x6f, 0x1d, 0x2c, 0x3b, 0x4a, 0x03}};
inline constexpr wchar_t kShellTestPortProgId[] = L"OPOS.PortObject.ShellTestPort.SOIF.1";
inline constexpr wchar_t kShellTestPortProgram[] = L"ShellTestPort.exe";
