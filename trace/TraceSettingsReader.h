// Reads TraceWriter's configuration from HKLM "SOFTWARE\Korvane\Tallyra\Dump".
#pragma once

#include "trace/core/TraceConfig.h"

namespace tracewriter {

constexpr char kSettingsKey[] = "SOFTWARE\\Korvane\\Tallyra\\Dump";

// The values that are there with the right type; the rules of ResolveTraceSettings do the rest.
RawTraceSettings ReadTraceSettings();

}  // namespace tracewriter
