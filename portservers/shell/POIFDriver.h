// The port server's client of a service object's callback object (POIF): one wrapper per callback,
// none of which lets a failure escape. A failing call leaves its class and code for the caller.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/com/DispatchDriver.h"
#include "portservers/shell/core/BackCallNames.h"

class CPOIFDriver {
  public:
    // Classes of the last failure.
    enum ErrorClass : int32_t {
        kNoError = 0,
        kOleError = 1,       // the call failed (an HRESULT: the callee's process died, a bad argument...)
        kDispatchError = 2,  // the callee raised an exception inside the method
        kMemoryError = 3,
        kFrameworkError = 4,
        kOtherError = 5,
    };

    CPOIFDriver() = default;
    CPOIFDriver(const CPOIFDriver&) = delete;
    CPOIFDriver& operator=(const CPOIFDriver&) = delete;

    // Takes `poif` and resolves the names `mask` selects (see BindBackCallNames). On failure the
    // pointer is let go again. The answer holds the kept mask.
    portshell::BackCallNameBinding Bind(IDispatch* poif, int32_t mask);
    void ReleaseDispatch();
    bool HasDispatch() const { return static_cast<bool>(poif_); }

    // Each wrapper clears the last error first; a name that was not resolved is skipped.
    // POData passes a copy of the `count` bytes as a one-dimensional VT_UI1 array, lower bound 0.
    void POData(int32_t first, int32_t unit, int32_t count, const uint8_t* bytes);
    // What the callee writes through `data` and `text` stays in the caller's variables.
    void PODirectIO(int32_t number, long* data, BSTR* text);
    void POError(int32_t result, int32_t extended, int32_t locus, long* response);
    void POOutputComplete(int32_t outputId);
    void POStatusUpdate(int32_t status);

    int32_t LastErrorClass() const { return errorClass_; }
    int32_t LastErrorCode() const { return errorCode_; }

  private:
    void Call(portshell::BackCallName name, const std::vector<VARIANT>& args);
    void ClearError();

    platform::DispatchDriver poif_;
    std::array<std::optional<int32_t>, portshell::kBackCallNameCount> ids_{};
    int32_t errorClass_ = kNoError;
    int32_t errorCode_ = 0;
};
