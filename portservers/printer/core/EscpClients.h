// The printer line's units and the documents registered for them, on the shared client table:
// unit 0 (the line) has a slot but no clients, unit 2 is absent, units 1, 3 and 4 serve the
// printer and the two drawers. A drawer unit stays enabled while any of its clients is; the printer
// owner is the client that claimed unit 1.
//
// Not locked: the line guards it with its slot lock.
#pragma once

#include <cstdint>
#include <vector>

#include "portservers/line/core/LineClients.h"
#include "portservers/printer/core/EscpRequest.h"

namespace escp {

// Where a client's completed records and events go: the document appends the record to its input
// list under its input lock and sets its input event.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void Take(RequestPtr record) = 0;
};

class PrinterClients {
  public:
    PrinterClients();

    // 0 with the id set; 111 for unit 0 or above 4 or no memory (id 0).
    int32_t AddClient(int32_t unit, int32_t* clientId, RecordSink* sink);
    // 0 or 111. An enabled client is disabled first: `disabled` is set when its unit became
    // disabled, and `drawer2Wanted` then gives the drawer-2 polling wish (unchanged otherwise).
    int32_t RemoveClient(int32_t clientId, int32_t* remaining, bool* disabled, bool* drawer2Wanted);
    int32_t Claim(int32_t clientId);    // 0, 111
    int32_t Release(int32_t clientId);  // 0, 106, 111
    // 0; 106 for an absent unit or an invalid id. `drawer2Wanted` gives the drawer-2 polling wish
    // after the change (unchanged for other units).
    int32_t SetDeviceEnable(int32_t clientId, bool enable, bool* drawer2Wanted);
    // 0 when the client's unit is present and the id valid; else 106.
    int32_t CheckClient(int32_t clientId);

    int32_t ClientCount() const { return table_.ClientCount(); }
    int32_t PrinterOwner() const { return printerOwner_; }  // client index, -1 for none
    bool UnitPresent(int32_t unit) const;
    bool UnitEnabled(int32_t unit) const;
    uint32_t UnitConfiguration(int32_t unit) const;  // 255

    // Hands a record to the client (unit, client index) that registered it; false when there is no
    // such client (the record is then dropped).
    bool Route(RequestPtr& record);

  private:
    // A claim of `clientId` ended: the printer owner goes with it only when it is this client.
    void ForgetOwner(int32_t clientId);

    portline::LineClients table_;
    portline::ClientSinks<RecordSink> sinks_;
    int32_t printerOwner_ = -1;
};

}  // namespace escp
