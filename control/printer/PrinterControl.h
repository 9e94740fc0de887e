// PrinterControl: the OPOS POSPrinter control object, an ActiveX control that an application
// places on a form or creates as "OPOS.POSPrinter". It finds a POSPrinter service object through
// the registry and forwards every member to it (the control engine with the POSPrinter table).
#pragma once

#include <windows.h>

#include "control/engine/ControlEngine.h"
#include "platform/com/Control.h"

namespace printerctl {

// The identifiers containers and applications know the control by.
extern const GUID kLibraryId;
extern const IID kDispatchId;
extern const IID kEventsId;
extern const CLSID kControlClassId;
extern const CLSID kPropertyPageClassId;

// Resources of PrinterControl.ocx.
constexpr UINT kControlTypeNameString = 1;
constexpr UINT kPageTypeNameString = 2;
constexpr WORD kPageCaptionString = 100;
constexpr WORD kToolboxBitmap = 1;
constexpr WORD kControlBitmap = 201;
constexpr WORD kPageDialog = 100;
constexpr DWORD kMiscStatus = 0x20591;  // set client site first, invisible at run time, ...
constexpr long kPersistVersion = 0x10000;
constexpr int kSize = 28;  // pixels, both ways

class CPOSPrinterCtrl final : public platform::ControlObject, private control::ControlHost {
  public:
    CPOSPrinterCtrl();
    static const platform::ControlDescription& Description();
    HRESULT CreationResult() const override { return creation_; }

  protected:
    ~CPOSPrinterCtrl() override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         UINT* argError) override;
    // Snaps the control back to 28 x 28 and shows its picture when the bounds are exactly that.
    void OnDraw(HDC dc, const RECT& bounds) override;
    void OnFreezeEvents(bool freeze) override;

  private:
    IDispatch* ControlDispatch() override { return static_cast<platform::ControlObject*>(this); }
    void FireControlEvent(DISPID dispid, DISPPARAMS& params) override;
    void MarkModified() override { SetModified(); }

    control::ControlEngine engine_;
    HRESULT creation_;
};

}  // namespace printerctl
