// CKvTrace: a device class's binding to the trace library TraceWriter. The library is loaded at run
// time by its file name; when it is missing every call does nothing and the device works as before.
//
// Usage in a device class:
//   trace_.SetEnabled(profile Trace_Enable); trace_.SetTick(profile Trace_Tick);
//   long* channels[] = {&mainChannel_, &eventChannel_};
//   trace_.OpenChannels(deviceName, 2, "ME", channels);      // or (name, 1, "M", {&mainChannel_})
//   trace_.Write(mainChannel_, "MClm", 1, timeout);          // on entry; "mClm" on leaving
//   trace_.CloseChannels(2, channels);                        // in Close
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/win32/Handles.h"
#include "trace/TraceWriterApi.h"

class CKvTrace {
  public:
    // The handle of a channel that was never opened or has been closed.
    static constexpr long kNoChannel = -2;
    // FileSave's answer when the library or its save function is missing.
    static constexpr long kNoLibrary = 111;

    // Loads "TraceWriter.DLL" (the system's search order) and looks up its entry points.
    CKvTrace();
    ~CKvTrace() = default;
    CKvTrace(const CKvTrace&) = delete;
    CKvTrace& operator=(const CKvTrace&) = delete;

    // Set from the profile ("Trace_Enable", "Trace_Tick") before the channels are opened.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void SetTick(bool tick) { tick_ = tick; }
    bool IsEnabled() const { return enabled_; }
    bool IsTick() const { return tick_; }
    bool IsLoaded() const { return module_.Valid(); }

    // Sets handles[0..count-1] to -2, then opens min(count, letters) channels named after the last
    // 14 characters of deviceName, a counting character '0'..'>' and letters[i].
    void OpenChannels(const char* deviceName, int count, const char* letters, long* const handles[]);
    // Closes each channel and sets its handle to -2.
    void CloseChannels(int count, long* const handles[]);
    // Frees the library when tracing is enabled; tracing is off afterwards.
    void Unload();

    // n values (0 to 3); with tick, a record under 16 bytes gains the tick count in bytes 12-15.
    void Write(long channel, const char* tag, int n, long value1 = 0, long value2 = 0, long value3 = 0) const;
    // n values, then the text cut to fit the 16 bytes.
    void WriteString(long channel, const char* tag, const char* text, int n, long value1 = 0, long value2 = 0,
                     long value3 = 0) const;
    // The length, then the first 8 bytes.
    void WriteBytes(long channel, const char* tag, const BYTE* bytes, int length) const;
    // v, then 4 characters of each text.
    void WriteTags(long channel, const char* tag, long v, const char* text1, const char* text2) const;
    // The buffer as consecutive 16-byte records.
    void Dump(long channel, const void* bytes, int length) const;
    // Dumps the trace area with the operator's dialog: OPOSTraceFileSaveEx's result (0 or -2), or 111
    // without the library.
    long FileSave() const;

  private:
    bool CanWrite(long channel) const {
        return enabled_ && channel >= 0 && module_.Valid() && traceEx_ != nullptr;
    }

    bool enabled_ = false;
    bool tick_ = false;
    platform::UniqueModule module_;
    // Each object keeps its own entry points, valid while it holds the library.
    OPOSTraceOpenExFn openEx_ = nullptr;
    OPOSTraceExFn traceEx_ = nullptr;
    OPOSTraceCloseExFn closeEx_ = nullptr;
    OPOSTraceFileSaveExFn fileSaveEx_ = nullptr;
};
