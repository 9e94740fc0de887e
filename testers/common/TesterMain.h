// The main of every tester program: the window's thread joins a single-threaded apartment (the
// hosted control objects live and raise their events there), the program's one form is built with
// its handlers bound, and its messages are dispatched until the form ends. Each program defines
// MakeTester; the hosted control objects are released before the apartment is left.
#pragma once

#include <memory>

#include "forms/Form.h"

namespace testers {

// A tester program's window with its handlers; the handlers keep what they need in the object.
class Tester {
  public:
    virtual ~Tester() = default;
    virtual forms::Form& Window() = 0;
};

// Defined by each tester program: its form, built and bound on the calling (the window's) thread.
std::unique_ptr<Tester> MakeTester();

}  // namespace testers
