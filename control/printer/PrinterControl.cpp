/*
 * Implements the POSPrinter ActiveX control as a thin shell around a ControlEngine built from the
 * POSPrinter member table. The control itself serves as the engine's host: the engine fires events
 * and marks the control modified through it. Dispatch calls and freeze-events notices are passed
 * straight to the engine. The engine is created in the constructor and shut down in the
 * destructor. Drawing shows a fixed-size bitmap.
 */
#include "control/printer/PrinterControl.h"

#include <vector>

#include "control/printer/core/PosPrinterMembers.h"
#include "platform/com/ServerModule.h"

namespace printerctl {

// {A93AB4C0-08A4-11D0-9A0F-0020AFA49D5A} and its neighbours.
const GUID kLibraryId = {0xa93ab4c0, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const IID kDispatchId = {0xa93ab4c1, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const IID kEventsId = {0xa93ab4c2, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const CLSID kControlClassId = {0xa93ab4c3, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};
const CLSID kPropertyPageClassId = {
    0xa93ab4c4, 0x08a4, 0x11d0, {0x9a, 0x0f, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

// Built once and shared by every instance; the constructor hands it to ControlObject before any
// member is set up.
const platform::ControlDescription& CPOSPrinterCtrl::Description() {
    static const platform::ControlDescription description{
        kControlClassId, kDispatchId,           kEventsId, kMiscStatus, SIZE{kSize, kSize},
        kPersistVersion, {kPropertyPageClassId}};
    return description;
}

// engine_ is declared before creation_, so the engine exists when Create runs. The result is
// stored in creation_ and reported by CreationResult.
CPOSPrinterCtrl::CPOSPrinterCtrl()
    : ControlObject(Description()), engine_(control::PosPrinterTable(), *this), creation_(engine_.Create()) {}

CPOSPrinterCtrl::~CPOSPrinterCtrl() {
    // Closes an opened control while it can still fire the events its service object's Close sends.
    engine_.Shutdown();
}

HRESULT CPOSPrinterCtrl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                      EXCEPINFO* exception, UINT* argError) {
    // Every dispatch identifier, whether a property, a method or a callback from the service
    // object, goes through the engine's table lookup.
    return engine_.Invoke(id, flags, params, result, exception, argError);
}

void CPOSPrinterCtrl::OnFreezeEvents(bool freeze) {
    engine_.OnFreezeEvents(freeze);
}

// For example, with cArgs 3, rgvarg[2] becomes args[0] and rgvarg[0] becomes args[2].
void CPOSPrinterCtrl::FireControlEvent(DISPID dispid, DISPPARAMS& params) {
    // DISPPARAMS holds the arguments last first; the connection point takes them first to last.
    const std::vector<VARIANT> args(std::make_reverse_iterator(params.rgvarg + params.cArgs),
                                    std::make_reverse_iterator(params.rgvarg));
    FireEvent(dispid, args);
}

void CPOSPrinterCtrl::OnDraw(HDC dc, const RECT& bounds) {
    const SIZE size = SizeInPixels();
    // The size is forced back to kSize in both directions before the bounds are checked.
    if (size.cx != kSize || size.cy != kSize) SetSizeInPixels(SIZE{kSize, kSize});
    // Any other bounds, such as a zoomed container, draw nothing.
    if (bounds.right - bounds.left != kSize || bounds.bottom - bounds.top != kSize) return;
    // The bitmap is loaded on every draw and deleted at the end, so no handle is kept between
    // draws.
    const HBITMAP picture = ::LoadBitmapW(platform::ServerModule::Handle(), MAKEINTRESOURCEW(kControlBitmap));
    if (picture == nullptr) return;
    const HDC source = ::CreateCompatibleDC(dc);
    if (source != nullptr) {
        // The DC's previous bitmap is put back before the DC is deleted, and the picture is
        // deleted even if no DC could be created.
        const HGDIOBJ previous = ::SelectObject(source, picture);
        ::BitBlt(dc, bounds.left, bounds.top, kSize, kSize, source, 0, 0, SRCCOPY);
        ::SelectObject(source, previous);
        ::DeleteDC(source);
    }
    ::DeleteObject(picture);
}

}  // namespace printerctl
