/*
 * Gives the test control its identity, its description and dispatch table, and the bodies of its
 * non-trivial members. Notify and Exchange turn a method call into an event through FireEvent,
 * with the event's DISPID and arguments. Exchange passes the caller's own pointers by reference,
 * so whatever a sink writes reaches the caller. MakeTestControl adopts a new object into the
 * returned reference and can also hand out the raw pointer for a look at the hooks.
 */
#include "tests/platform/com/TestControl.h"

#include "platform/com/DispatchDriver.h"

namespace testcontrol {

const GUID kLibrary = {0x5A1C0D10, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};
const IID kDispatch = {0x5A1C0D11, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};
const IID kEvents = {0x5A1C0D12, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};
const CLSID kControl = {0x5A1C0D13, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};
const CLSID kPage = {0x5A1C0D14, 0x7E2B, 0x4C61, {0x9A, 0x3F, 0x0B, 0x1D, 0x2C, 0x3E, 0x4F, 0x50}};

const platform::ControlDescription& TestControl::Description() {
    static const platform::ControlDescription description{
        kControl, kDispatch, kEvents, kMiscStatus, {28, 28}, kVersion, {kPage},
    };
    return description;
}

// Every entry has an explicit DISPID (1 to 5), so the numbers stay fixed whatever order the
// entries are in.
const platform::DispatchTable<TestControl>& TestControl::Dispatch() {
    static const platform::DispatchTable<TestControl> table{
        platform::DispProperty<TestControl>(L"Level", &TestControl::GetLevel, &TestControl::SetLevel, 1),
        platform::DispProperty<TestControl>(L"Caption", &TestControl::GetCaption, &TestControl::SetCaption,
                                            2),
        platform::DispMethod<TestControl>(L"Add", &TestControl::Add, 3),
        platform::DispMethod<TestControl>(L"Notify", &TestControl::Notify, 4),
        platform::DispMethod<TestControl>(L"Exchange", &TestControl::Exchange, 5),
    };
    return table;
}

long TestControl::Notify(long value) {
    return FireEvent(kPing, {platform::ByValue(value)});
}

// ByRef wraps the pointers rather than copies of their values, so a sink's writes land in the
// caller's variables.
long TestControl::Exchange(long* data, BSTR* text) {
    return FireEvent(kExchanged, {platform::ByRef(data), platform::ByRef(text)});
}

// The raw pointer in `control` holds no reference of its own; it stays valid only while the
// returned ComPtr (or another reference) keeps the object alive.
platform::ComPtr<IDispatch> MakeTestControl(TestControl** control) {
    auto* made = new TestControl();
    if (control != nullptr) *control = made;
    return platform::ComPtr<IDispatch>::Adopt(made);
}

// Each draw's bounds are recorded before painting, so tests can check what rectangle the base
// passed even if painting fails.
void TestControl::OnDraw(HDC dc, const RECT& bounds) {
    draws.push_back(bounds);
    HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
    ::FillRect(dc, &bounds, red);
    ::DeleteObject(red);
}

// storedVersion changes only on load. The defaults 3 and "Tally" match the member initialisers, so
// a stream without these fields leaves a fresh control's values unchanged.
void TestControl::ExchangeProperties(platform::PropertyExchange& exchange, long version) {
    if (exchange.Loading()) storedVersion = version;
    exchange.Number(L"Level", level_, 3);
    exchange.Text(L"Caption", caption_, L"Tally");
}

}  // namespace testcontrol
