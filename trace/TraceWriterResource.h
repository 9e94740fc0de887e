// Resource numbers of TraceWriter's dump dialog (shared by the resource script and the code).
#pragma once

#define IDD_TRACE_DUMP 100
#define IDC_TRACE_TITLE 101
#define IDC_TRACE_MESSAGE 102
