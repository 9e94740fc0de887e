// A small in-process control object for the forms tests, registered for the test program only
// (class object and ProgID, removed at the end): methods with by-value and by-reference arguments,
// a Boolean property, and events raised on request through its connection point, on the calling
// thread as an apartment-threaded control object raises them.
#pragma once

#include <windows.h>

#include <string>

namespace formstest {

inline constexpr const char* kProgId = "Tallyra.FormsTestControl";
inline constexpr const char* kClassIdText = "{5E0C7A52-3B1D-4F6A-9C2E-7D41A8B0F614}";

// Registers the class object on the calling thread (the form's) for as long as it lives.
class ClassObjectRegistration {
  public:
    ClassObjectRegistration();
    ~ClassObjectRegistration();
    ClassObjectRegistration(const ClassObjectRegistration&) = delete;
    ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;
    bool Registered() const { return cookie_ != 0; }

  private:
    DWORD cookie_ = 0;
};

// Writes the ProgID under the classes root and removes it again.
class ProgIdRegistration {
  public:
    ProgIdRegistration();
    ~ProgIdRegistration();
    ProgIdRegistration(const ProgIdRegistration&) = delete;
    ProgIdRegistration& operator=(const ProgIdRegistration&) = delete;
    bool Registered() const { return registered_; }

  private:
    bool registered_ = false;
};

}  // namespace formstest
