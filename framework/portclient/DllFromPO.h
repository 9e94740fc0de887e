// The callback object a port server calls (its POIF interface). Each call becomes a record on the
// owning device's port-server queue; nothing is written back to the port server. It must not block:
// it takes only the queue's lock.
#pragma once

#include <windows.h>

#include <string>

#include "framework/portclient/PortServerQueue.h"
#include "platform/com/Dispatch.h"

class CDllFromPO : public platform::DispatchObject<CDllFromPO> {
  public:
    static const platform::DispatchTable<CDllFromPO>& Dispatch();

    // The owner hands over its queue in its OpenService, before the port server can call, and
    // takes it back (null) in its Close. A call that arrives without a queue is dropped.
    void SetQueue(CPortServerQueue* queue) { queue_ = queue; }

    long GetServiceObjectVersion() const { return serviceObjectVersion_; }
    void SetServiceObjectVersion(long version) { serviceObjectVersion_ = version; }

    void POData(long value, long unit, long length, const VARIANT& data);
    void PODirectIO(long eventNumber, long* data, BSTR* text);
    void POError(long resultCode, long resultCodeExtended, long errorLocus, long* errorResponse);
    void POOutputComplete(long outputId);
    void POStatusUpdate(long status);
    long POProcessID();

  private:
    void Queue(std::unique_ptr<CEventRecord> record);

    long serviceObjectVersion_ = 0;
    CPortServerQueue* queue_ = nullptr;
};
