// A small headless ActiveX container: creates a control (by ProgID, or takes one made in-process),
// activates it as a form does (client site, before or after loading as its MiscStatus asks, saved
// state or a fresh one, the event connection, DoVerb), saves and reloads it, freezes its events,
// and receives its events with the application's answers written through by-reference arguments.
// Single-threaded: everything happens on the test's thread, as on a form's UI thread.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

namespace harness {

// What a control fired: the event's DISPID and its arguments first to last, by-reference ones
// read through (as they were when the event arrived, before the handler answered).
struct ReceivedEvent {
    DISPID id;
    std::vector<long> numbers;        // the arguments that convert to numbers
    std::vector<std::wstring> texts;  // the arguments that are texts
};

// The event sink: IDispatch that answers the control's event interface.
class EventSink final : public IDispatch {
  public:
    // The application's handler: may write into by-reference arguments (rgvarg, last first).
    using Handler = std::function<void(DISPID id, DISPPARAMS& params)>;

    EventSink() = default;
    // The event interface it answers (the container learns it from the control).
    void Answer(const IID& eventInterface) { eventInterface_ = eventInterface; }
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    const std::vector<ReceivedEvent>& Received() const { return received_; }
    void Clear() { received_.clear(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override;

  private:
    ~EventSink() = default;
    IID eventInterface_ = IID_NULL;
    Handler handler_;
    std::vector<ReceivedEvent> received_;
    ULONG references_ = 1;
};

// The client site, counting what the control asked of it.
class ClientSite final : public IOleClientSite {
  public:
    int shown = 0;  // ShowObject calls
    int saves = 0;  // SaveObject calls

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  private:
    ~ClientSite() = default;
    ULONG references_ = 1;
};

// A property bag in memory, as a form file keeps a control's properties.
class MemoryPropertyBag final : public IPropertyBag {
  public:
    // Read converts to the type the caller preset (VT_EMPTY: as stored); E_INVALIDARG when absent.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;

    std::map<std::wstring, platform::UniqueVariant>& Values() { return values_; }

  private:
    ~MemoryPropertyBag() = default;
    std::map<std::wstring, platform::UniqueVariant> values_;
    ULONG references_ = 1;
};

class HeadlessContainer {
  public:
    HeadlessContainer();
    ~HeadlessContainer();
    HeadlessContainer(const HeadlessContainer&) = delete;
    HeadlessContainer& operator=(const HeadlessContainer&) = delete;

    // CoCreateInstance of the class the ProgID names (in-process).
    HRESULT Create(const wchar_t* progId);
    // A control the test made itself.
    HRESULT Adopt(IUnknown* control);

    // Activates the control as a form does: the client site first when the control's MiscStatus
    // asks for it (OLEMISC_SETCLIENTSITEFIRST), else after loading; then IPersistStreamInit::Load of
    // `saved` (bytes of an earlier Save) or InitNew when null; the event connection (the default
    // source that IProvideClassInfo2 names); DoVerb(OLEIVERB_INPLACEACTIVATE). Stops at the first
    // failure and answers it.
    HRESULT Activate(const std::vector<uint8_t>* saved = nullptr);
    // The same, loading from a property bag.
    HRESULT ActivateFromBag(IPropertyBag& bag);
    // IPersistStreamInit::Save into memory; the bytes (empty on failure, with `result` set).
    std::vector<uint8_t> Save(HRESULT* result = nullptr);
    HRESULT SaveToBag(IPropertyBag& bag);
    // IOleControl::FreezeEvents.
    HRESULT FreezeEvents(bool freeze);
    // Unadvises, closes the control (OLECLOSE_NOSAVE) and takes the site back; then releases it.
    void Deactivate();

    IUnknown* Control() const { return control_.Get(); }
    // The control's dispatch interface (its dispinterface's IDispatch).
    platform::ComPtr<IDispatch> Dispatch() const { return control_.As<IDispatch>(IID_IDispatch); }
    EventSink& Events() { return *sink_.Get(); }
    ClientSite& Site() { return *site_.Get(); }
    DWORD MiscStatus() const { return miscStatus_; }
    // The order in which Activate called the control: "site", "load", "init", "advise", "verb".
    const std::vector<std::string>& Steps() const { return steps_; }

  private:
    HRESULT ActivateWith(const std::function<HRESULT()>& load);
    HRESULT Connect();

    platform::ComPtr<IUnknown> control_;
    platform::ComPtr<ClientSite> site_;
    platform::ComPtr<EventSink> sink_;
    platform::ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    DWORD miscStatus_ = 0;
    std::vector<std::string> steps_;
};

}  // namespace harness
