// The functions TraceWriter.dll exports by name. Clients load the library at run time and look them
// up with GetProcAddress, so the pointer types below are what they call through.
#pragma once

#include <windows.h>

extern "C" {
// Opens the ring named by up to 16 characters: its index, -3 when that name is open already, -2
// when no ring can be given (also for a null or empty name).
LONG WINAPI OPOSTraceOpenEx(LPCSTR name);
// Stores one record (cut or zero-filled to the slot size) in an open ring. Always 0.
LONG WINAPI OPOSTraceEx(LONG index, LPCVOID data, LONG length);
// Closes a ring; its name and records stay. Always 0.
LONG WINAPI OPOSTraceCloseEx(LONG index);
// Dumps to the configured file while a dialog informs the operator: 0, or -2 when the save failed.
LONG WINAPI OPOSTraceFileSaveEx();
// Dumps silently to path (null or empty: the configured file): 0, or -2 when the file could not be
// created or fully written.
LONG WINAPI OPOSTraceSaveCore(LPCSTR path);
}

using OPOSTraceOpenExFn = LONG(WINAPI*)(LPCSTR);
using OPOSTraceExFn = LONG(WINAPI*)(LONG, LPCVOID, LONG);
using OPOSTraceCloseExFn = LONG(WINAPI*)(LONG);
using OPOSTraceFileSaveExFn = LONG(WINAPI*)();
using OPOSTraceSaveCoreFn = LONG(WINAPI*)(LPCSTR);

// Result of a failed open or save.
constexpr LONG kTraceNoRing = -2;
constexpr LONG kTraceNameOpen = -3;
constexpr LONG kTraceSaveFailed = -2;
