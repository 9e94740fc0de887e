// A ProgID pointed at another class for the length of a test, as a second control object
// registered under the same ProgID would point it; what it named before comes back afterwards.
//
//   harness::ProgIdRedirect decoy(L"OPOS.POSPrinter", L"OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter");
//   ASSERT_TRUE(decoy.Redirected());
#pragma once

#include <string>

namespace harness {

class ProgIdRedirect {
  public:
    // Points `progId` at the class `toProgId` is registered for.
    ProgIdRedirect(std::wstring progId, const std::wstring& toProgId);
    ~ProgIdRedirect();
    ProgIdRedirect(const ProgIdRedirect&) = delete;
    ProgIdRedirect& operator=(const ProgIdRedirect&) = delete;

    // False when either ProgID was not registered or the key could not be written.
    bool Redirected() const { return redirected_; }

  private:
    std::wstring progId_;
    std::wstring previous_;  // the class id it named, in braces
    bool redirected_ = false;
};

}  // namespace harness
