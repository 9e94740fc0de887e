// A small in-process control object for the forms tests, registered for the test program only
// (class object and ProgID, removed at the end): methods with by-value and by-reference arguments,
// a Boolean property, and events raised on request through its connection point, on the calling
// thread as an apartment-threaded control object raises them.
#pragma once

#include <windows.h>

#include <string>

namespace formstest {

inline constexpr const char* kProgId = "Tallyra.FormsTestControl";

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
