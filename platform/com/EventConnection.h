// The connection point through which a control fires the events of its event dispinterface to the
// sinks its container advised. The point lives inside the control and shares its reference count.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "platform/com/ComPtr.h"

namespace platform {

class EventConnectionPoint final : public IConnectionPoint {
  public:
    // `owner` is the control that holds this point; AddRef and Release go to it.
    EventConnectionPoint(IConnectionPointContainer& owner, const IID& eventInterface)
        : owner_(owner), eventInterface_(eventInterface) {}
    EventConnectionPoint(const EventConnectionPoint&) = delete;
    EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

    // Calls every advised sink's Invoke(id, DISPATCH_METHOD) with `args` given first to last. A
    // by-reference argument (ByRef() of DispatchDriver.h) points at the caller's variable, so what a
    // sink writes there is in that variable when Fire returns. A sink may unadvise, or advise
    // another, from inside its handler; the sinks called are those advised when Fire began.
    // Answers how many sinks took the event (their Invoke succeeded).
    int Fire(DISPID id, const std::vector<VARIANT>& args) const;
    // Drops every sink (the control is going away).
    void UnadviseAll() { sinks_.clear(); }
    size_t SinkCount() const { return sinks_.size(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return owner_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_.Release(); }

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink must answer the event interface (CONNECT_E_CANNOTCONNECT otherwise).
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

  private:
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> dispatch;
    };

    IConnectionPointContainer& owner_;
    const IID eventInterface_;
    std::vector<Sink> sinks_;
    DWORD nextCookie_ = 1;
};

// IEnumConnectionPoints over the given points (a control's one event point).
HRESULT EnumerateConnectionPoints(const std::vector<IConnectionPoint*>& points, IEnumConnectionPoints** out);

}  // namespace platform
