// A service-object library with one small device class, built on the library shell. Tests use it
// to prove registration, creation by ProgID, calls by name and callbacks to the control object.
#include <windows.h>

#include <string>

#include "framework/service/core/DeviceClassBase.h"
#include "framework/shell/ServiceLibrary.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"

namespace {

// {2FA66272-55B9-4E4A-8497-C0C97322CAF6}
const CLSID CLSID_Skeleton = {0x2fa66272, 0x55b9, 0x4e4a, {0x84, 0x97, 0xc0, 0xc9, 0x73, 0x22, 0xca, 0xf6}};
// {FAFD09E0-3282-4E47-ACDD-47F46A3FB1A6}: a second class, registered without the device steps.
const CLSID CLSID_SkeletonCallback = {
    0xfafd09e0, 0x3282, 0x4e47, {0xac, 0xdd, 0x47, 0xf4, 0x6a, 0x3f, 0xb1, 0xa6}};

// CSkeleton is the one class behind both registered CLSIDs. Method calls by name go through the
// table from Dispatch(), and device state such as result code, binary conversion, power notify and
// health text comes from CDeviceClassBase.
class CSkeleton : public platform::DispatchObject<CSkeleton>, public CDeviceClassBase {
  public:
    static const platform::DispatchTable<CSkeleton>& Dispatch() {
        using C = CSkeleton;
        // A function-local static, so the table is built once, on the first call, and shared by
        // every CSkeleton instance.
        static const platform::DispatchTable<C> table{
            platform::DispMethod<C>(L"OpenService", &C::OpenService),
            platform::DispMethod<C>(L"Close", &C::Close),
            platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumber),
            platform::DispMethod<C>(L"GetPropertyString", &C::GetPropertyString),
            platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumber),
            platform::DispMethod<C>(L"CheckHealth", &C::CheckHealth),
            platform::DispMethod<C>(L"DirectIO", &C::DirectIO),
        };
        return table;
    }

    long OpenService(const std::string& deviceClass, const std::string& deviceName,
                     IDispatch* controlObject) {
        // A second open without Close returns 106 and leaves the stored name and control object as
        // they were.
        if (opened_) return 106;
        deviceName_ = deviceName;
        // The control object is held here until Close releases it, and DirectIO command 2 calls
        // back into it while open.
        controlObject_.Attach(controlObject);
        opened_ = true;
        return 0;
    }
    long Close() {
        // Closing a device that is not open returns 101, the same code DirectIO gives before
        // OpenService.
        if (!opened_) return 101;
        controlObject_.Release();
        opened_ = false;
        return 0;
    }
    long GetPropertyNumber(long index) {
        switch (index) {
            case 6:
                return GetResultCode();
            case 9:
                // Index 9 reads 2 while open and 1 while closed. An unknown index reads 0 rather
                // than failing.
                return opened_ ? 2 : 1;
            case 11:
                return GetBinaryConversion();
            case 13:
                return GetPowerNotify();
            default:
                return 0;
        }
    }
    std::string GetPropertyString(long index) {
        switch (index) {
            case 1000001:
                return GetCheckHealthText();
            case 1000003:
                // The name from the last OpenService. It is empty before the first open and is
                // kept after Close, which does not clear it.
                return deviceName_;
            default:
                return {};
        }
    }
    void SetPropertyNumber(long index, long value) {
        if (index == 11) {
            SetBinaryConversion(value);
        } else if (index == 13) {
            SetPowerNotify(value);
        } else {
            // Only indexes 11 and 13 can be written. Any other index records OPOS_E_ILLEGAL
            // through SetResultCode, since a void method has no return value to carry it.
            SetResultCode(OPOS_E_ILLEGAL, "SetPropertyNumber");
        }
    }
    long CheckHealth(long level) {
        switch (level) {
            case 1:
                return CheckHealthInternal();
            case 2:
                return CheckHealthExternal();
            case 3:
                return CheckHealthInteractive();
            default:
                // Any level other than 1 to 3 returns whatever SetResultCode gives back for
                // OPOS_E_ILLEGAL.
                return SetResultCode(OPOS_E_ILLEGAL, "CheckHealth");
        }
    }

    // Command 1 echoes the text and doubles the number; command 2 hands them to the control
    // object's SODirectIO and returns what it wrote back.
    long DirectIO(long command, long* data, std::string* text) {
        // Before OpenService, `data` and `text` are left untouched.
        if (!opened_) return 101;
        // For example, data 21 and text "ab" come back as 42 and "echo:ab".
        if (command == 1) {
            *data *= 2;
            *text = "echo:" + *text;
            return 0;
        }
        if (command == 2) {
            platform::UniqueBstr bstr = platform::BstrFromAnsi(*text);
            // The string leaves `bstr` as a raw BSTR so it can be passed by reference. Reset then
            // takes back whatever `raw` holds after the call, the original or one written by the
            // control object.
            BSTR raw = bstr.Release();
            // The arguments are the number 7 by value, then `data` and the string by reference, so
            // what SODirectIO writes reaches the caller.
            const HRESULT hr = controlObject_.CallMethod(
                L"SODirectIO",
                {*platform::UniqueVariant::FromLong(7).Get(), platform::ByRef(data), platform::ByRef(&raw)});
            bstr.Reset(raw);
            *text = platform::AnsiFromBstr(bstr.Get());
            // `text` is updated even when the call failed. A failed call returns 111.
            return SUCCEEDED(hr) ? 0 : 111;
        }
        // Any command other than 1 or 2 returns 106.
        return 106;
    }

  private:
    bool opened_ = false;
    std::string deviceName_;
    platform::DispatchDriver controlObject_;
};

}  // namespace

// A function-local static built on the first call. Both entries create a CSkeleton and differ only
// in CLSID, ProgID, name and the trailing false on the second.
const ServiceLibrary& ThisServiceLibrary() {
    static const ServiceLibrary library{
        L"SkeletonService",
        {
            {CLSID_Skeleton, L"OPOS.Skeleton.SkeletonService.1", L"CSkeleton", &CSkeleton::CreateInstance},
            {CLSID_SkeletonCallback, L"OPOS.ServiceObject.SkeletonService.POIF.1", L"CSkeletonCallback",
             &CSkeleton::CreateInstance, false},
        },
    };
    return library;
}
