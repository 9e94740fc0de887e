// The records that carry events through a service object: what a port server sends to it and what
// a device class fires at its control object. The kind is also the event window's mask bit and the
// position of the control-object callback that delivers the record, so one number means one thing
// everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum EventKind : int32_t {
    kEventData = 1,            // SOData
    kEventDirectIO = 2,        // SODirectIO
    kEventError = 3,           // SOError
    kEventOutputComplete = 4,  // SOOutputComplete
    kEventStatusUpdate = 5,    // SOStatusUpdate
};

// Base of every record. Whoever takes a record out of a queue owns it (std::unique_ptr) and deletes
// it through this virtual destructor. Every field starts at zero so a record is never read
// uninitialised.
class CEventRecord {
  public:
    virtual ~CEventRecord() = default;

    int32_t kind = 0;
    int32_t value = 0;  // status, DirectIO event number, ResultCode, OutputID or status, by kind

  protected:
    explicit CEventRecord(int32_t recordKind) : kind(recordKind) {}
};

// Kind 1: value = status. text and value2 carry the device class's own data; the window passes only
// the status to SOData and shows value2 in its trace.
class CDataEventRecord : public CEventRecord {
  public:
    CDataEventRecord() : CEventRecord(kEventData) {}
    std::string text;
    int32_t value2 = 0;
};

// Kind 1, made from a port server's POData call: value = the call's first number, unit = its second,
// bytes = a copy of the received bytes (owned here, so deleting the record frees them).
class CPODataRecord : public CDataEventRecord {
  public:
    int32_t unit = 0;
    std::vector<uint8_t> bytes;
    uint32_t epoch = 0;  // the receiving queue's data epoch as it arrived (CPortServerQueue)
    int32_t Length() const { return static_cast<int32_t>(bytes.size()); }
};

// Kind 2: value = event number; data comes back from the control object's handler.
class CDirectIOEventRecord : public CEventRecord {
  public:
    CDirectIOEventRecord() : CEventRecord(kEventDirectIO) {}
    int32_t data = 0;
    std::string text;
};

// Kind 3: value = ResultCode; response comes back from the control object's handler.
class CErrorEventRecord : public CEventRecord {
  public:
    CErrorEventRecord() : CEventRecord(kEventError) {}
    int32_t extended = 0;  // ResultCodeExtended
    int32_t locus = 0;     // ErrorLocus
    int32_t response = 0;  // ErrorResponse
};

// An ErrorEvent of an output that failed (ErrorLocus 1, output), answered with retry (11) unless
// the application chooses otherwise.
inline std::unique_ptr<CErrorEventRecord> MakeOutputErrorRecord(int32_t result, int32_t extended) {
    auto record = std::make_unique<CErrorEventRecord>();
    record->value = result;
    record->extended = extended;
    record->locus = 1;
    record->response = 11;
    return record;
}

// Kind 4: value = OutputID.
class COutputCompleteEventRecord : public CEventRecord {
  public:
    COutputCompleteEventRecord() : CEventRecord(kEventOutputComplete) {}
};

// Kind 5: value = status.
class CStatusUpdateEventRecord : public CEventRecord {
  public:
    CStatusUpdateEventRecord() : CEventRecord(kEventStatusUpdate) {}
};
