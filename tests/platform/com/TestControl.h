// A tiny control on the control base, for the tests of each interface and of the headless
// container: two persisted properties, a method, and two events (one with by-reference arguments
// that the container's handler writes back through the control to its caller). It records what
// the base hands its hooks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/Control.h"

namespace testcontrol {

// {5A1C0D1x-7E2B-4C61-9A3F-0B1D2C3E4F50}: library 0, dispatch 1, events 2, control 3, page 4.
extern const GUID kLibrary;
extern const IID kDispatch;
extern const IID kEvents;
extern const CLSID kControl;
extern const CLSID kPage;
constexpr const wchar_t* kProgId = L"Tally.TestControl";
constexpr const wchar_t* kPageProgId = L"Tally.TestControlPage.1";
constexpr WORD kPageDialog = 100;   // TestControl.rc
constexpr WORD kPageCaption = 100;  // "General"
constexpr DISPID kPing = 1;
constexpr DISPID kExchanged = 2;
constexpr long kVersion = 0x10000;
constexpr DWORD kMiscStatus = 0x20591;

class TestControl final : public platform::TableControl<TestControl> {
  public:
    TestControl() : TableControl(Description()) {}
    static const platform::ControlDescription& Description();
    static const platform::DispatchTable<TestControl>& Dispatch();

    long GetLevel() const { return level_; }
    void SetLevel(long level) {
        level_ = level;
        SetModified();
    }
    std::wstring GetCaption() const { return caption_; }
    void SetCaption(BSTR caption) {
        caption_ = caption != nullptr ? caption : L"";
        SetModified();
    }
    long Add(long a, long b) { return a + b; }
    // Fires Ping(value); answers how many sinks took it.
    long Notify(long value);
    // Fires Exchanged with the caller's own variables by reference.
    long Exchange(long* data, BSTR* text);

    // What the hooks were given.
    std::vector<bool> freezes;
    std::vector<RECT> draws;
    long storedVersion = -1;  // of the last load

    // Lets a test change the size as a control does from inside its drawing.
    void ResizeTo(SIZE pixels) { SetSizeInPixels(pixels); }
    SIZE Pixels() const { return SizeInPixels(); }

  protected:
    void OnDraw(HDC dc, const RECT& bounds) override;
    void ExchangeProperties(platform::PropertyExchange& exchange, long version) override;
    void OnFreezeEvents(bool freeze) override { freezes.push_back(freeze); }

  private:
    long level_ = 3;
    std::wstring caption_ = L"Tally";
};

// A new control in this process; `control` (optional) receives it for a look at its hooks.
platform::ComPtr<IDispatch> MakeTestControl(TestControl** control = nullptr);

template <class I>
platform::ComPtr<I> As(const platform::ComPtr<IDispatch>& control, REFIID iid) {
    return control.As<I>(iid);
}

}  // namespace testcontrol
