// The Windows headers, and the standard ones, precompiled once per cross-built tree for every file
// that is not portable core (see tallyra_precompile_windows_headers in cmake/Tallyra.cmake).
#pragma once

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

// Nothing calls Win32's CreateWindow macro; it would rename the line display's method.
#undef CreateWindow

#include "cmake/pch/StandardHeaders.h"
