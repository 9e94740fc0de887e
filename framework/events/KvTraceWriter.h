// The trace binding as the framework writes into it: method entry and exit records and the event
// window's delivery records go through CKvTrace, which does nothing when TraceWriter.DLL is absent.
//
//   CKvTrace trace_;                          // members of a device class
//   CKvTraceWriter traceWriter_{trace_};
//   ... OpenService, after trace_.OpenChannels(...):
//   methodTrace_ = CTraceChannel(&traceWriter_, mainChannel_);
//   window_.SetTrace(&traceWriter_, eventChannel_);
#pragma once

#include <cstring>

#include "framework/events/core/TraceHook.h"
#include "framework/trace/KvTrace.h"

class CKvTraceWriter : public ITraceWriter {
  public:
    explicit CKvTraceWriter(const CKvTrace& trace) : trace_(trace) {}

    void Write(int32_t channel, const char* tag, int count, int32_t value1, int32_t value2,
               int32_t value3) override {
        trace_.Write(channel, tag, count, value1, value2, value3);
    }
    void WriteString(int32_t channel, const char* tag, const char* text, int count, int32_t value1,
                     int32_t value2, int32_t value3) override {
        trace_.WriteString(channel, tag, text, count, value1, value2, value3);
    }
    int32_t FileSave() override { return trace_.FileSave(); }
    // The value takes the place of the length in the trace library's byte record; the bytes are
    // padded to eight so a short frame is never read past its end.
    void WriteBytes(int32_t channel, const char* tag, int32_t value, const uint8_t* bytes, size_t length) override {
        BYTE head[8] = {};
        if (bytes != nullptr) std::memcpy(head, bytes, length < sizeof head ? length : sizeof head);
        trace_.WriteBytes(channel, tag, head, value);
    }

  private:
    const CKvTrace& trace_;  // the device class's binding, which outlives this writer
};
