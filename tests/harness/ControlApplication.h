// The application's side of a hosted control object: its methods and properties called by name
// through its dispatch interface, as a form's code calls them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"

namespace harness {

class ControlApplication {
  public:
    explicit ControlApplication(IDispatch* control) : control_(control) {}

    // A method's result as a number; -1 when the call itself failed.
    long Call(const wchar_t* name, std::vector<VARIANT> args = {});
    long Call(const wchar_t* name, long number, const std::string& text);
    long Open(const std::string& deviceName);
    // A property as a number (a BOOL reads -1 or 0); -1 when the read failed.
    long Get(const wchar_t* name);
    std::string GetText(const wchar_t* name);
    HRESULT Put(const wchar_t* name, const VARIANT& value);
    HRESULT PutBool(const wchar_t* name, bool value);

  private:
    platform::DispatchDriver control_;
};

}  // namespace harness
