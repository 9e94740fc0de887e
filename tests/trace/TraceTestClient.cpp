// A second process for the trace tests.
//   trace_test_client raw <TraceWriter.dll path> <channel name> <records>
//       loads the library by path, opens the channel, writes numbered 16-byte records, closes it;
//       exit code 100 + ring index, or below 100 on a failure.
//   trace_test_client bind <device name>
//       traces through CKvTrace, which finds "TraceWriter.DLL" by the system's search order;
//       exit code 20 when it traced, 10 when it was silent throughout, others on a failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/trace/KvTrace.h"
#include "trace/TraceWriterApi.h"

namespace {

int Fail(int code, const char* what) {
    std::fprintf(stderr, "trace_test_client: %s\n", what);
    return code;
}

int RunRaw(const char* libraryPath, const char* name, int records) {
    HMODULE library = ::LoadLibraryA(libraryPath);
    if (library == nullptr) return Fail(1, "TraceWriter did not load");
    const auto open = reinterpret_cast<OPOSTraceOpenExFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "OPOSTraceOpenEx")));
    const auto trace =
        reinterpret_cast<OPOSTraceExFn>(reinterpret_cast<void*>(::GetProcAddress(library, "OPOSTraceEx")));
    const auto close = reinterpret_cast<OPOSTraceCloseExFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "OPOSTraceCloseEx")));
    if (!open || !trace || !close) return Fail(2, "an export is missing");
    const LONG ring = open(name);
    if (ring < 0) return Fail(3, "the channel did not open");
    for (int i = 0; i < records; ++i) {
        uint32_t record[4] = {0x6C727443 /* "Ctrl" */, static_cast<uint32_t>(i), static_cast<uint32_t>(ring),
                              ~static_cast<uint32_t>(i)};
        trace(ring, record, sizeof(record));
    }
    close(ring);
    ::FreeLibrary(library);
    return 100 + ring;
}

int RunBinding(const char* deviceName) {
    CKvTrace trace;
    trace.SetEnabled(true);
    long mainChannel = 5;
    long eventChannel = 5;
    long* channels[] = {&mainChannel, &eventChannel};
    trace.OpenChannels(deviceName, 2, "ME", channels);

    const BYTE sent[3] = {0x1B, 0x40, 0x0A};
    const char block[20] = "0123456789abcdefXYZ";
    trace.Write(mainChannel, "MOpn", 1, 42);
    trace.WriteString(eventChannel, "EDat", "hello", 1, 7);
    trace.WriteBytes(mainChannel, "PSnd", sent, 3);
    trace.WriteTags(mainChannel, "MDio", 9, "abcd", "ef");
    trace.Dump(mainChannel, block, 20);

    if (!trace.IsLoaded()) {
        if (mainChannel != -2 || eventChannel != -2)
            return Fail(11, "handles are not -2 without the library");
        if (trace.FileSave() != 111) return Fail(12, "FileSave does not answer 111 without the library");
        trace.CloseChannels(2, channels);
        return 10;
    }
    if (mainChannel < 0 || eventChannel < 0) return Fail(21, "a channel did not open");
    trace.CloseChannels(2, channels);
    if (mainChannel != -2 || eventChannel != -2) return Fail(22, "closed handles are not -2");
    return 20;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "raw") return RunRaw(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::string(argv[1]) == "bind") return RunBinding(argv[2]);
    return Fail(99, "unknown command");
}
