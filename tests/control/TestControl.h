// The control engine inside the smallest control around it: an IDispatch that answers through the
// engine and an application that records the events it receives and answers through their
// by-reference arguments.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "control/engine/ControlEngine.h"
#include "platform/com/Variant.h"

namespace controltest {

struct ReceivedEvent {
    DISPID dispid;
    std::vector<long> numbers;  // the event's numeric arguments, first to last
    std::string text;           // its string argument, if any
};

class TestControl final : public IDispatch, private control::ControlHost {
  public:
    explicit TestControl(const control::ClassTable& table);
    ~TestControl();

    // The application's handler: it may write the by-reference arguments (params last first).
    using Handler = std::function<void(DISPID dispid, DISPPARAMS& params)>;
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    const std::vector<ReceivedEvent>& Events() const { return events_; }
    size_t ModifiedCount() const { return modified_; }
    control::ControlEngine& Engine() { return engine_; }

    // The application's side, by name as a script would call.
    HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, platform::UniqueVariant* result = nullptr);
    long CallLong(const wchar_t* name, std::vector<VARIANT> args = {});
    HRESULT Get(const wchar_t* name, platform::UniqueVariant& value);
    long GetLong(const wchar_t* name);
    std::string GetText(const wchar_t* name);
    HRESULT Put(const wchar_t* name, const VARIANT& value);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

  private:
    IDispatch* ControlDispatch() override { return this; }
    void FireControlEvent(DISPID dispid, DISPPARAMS& params) override;
    void MarkModified() override { ++modified_; }

    ULONG references_ = 1;
    control::ControlEngine engine_;
    Handler handler_;
    std::vector<ReceivedEvent> events_;
    size_t modified_ = 0;
};

}  // namespace controltest
