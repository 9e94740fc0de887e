// The POS keyboard's keyboard hook and the key state that every process loading this library
// shares. The hook is a low-level one, so it sees every key event of the machine whichever window
// has the focus; it runs in a thread of the claiming process that does nothing but take messages,
// since a low-level hook is called only while its thread does. It finds the POS keys in the shared
// key table and hands them on: to the claiming object while its application has the focus
// (focus-dependent), or into the shared ring (focus-independent).
//
// One hook at a time serves the machine (wedge::SharedHookThread): a claimant installs it only when
// none is in, only the claimant that installed it removes it, and a second claimant takes it over
// once the first has removed it or its process has ended without Release.
#pragma once

#include <windows.h>

#include "services/wedge/channel/SharedHook.h"
#include "services/wedge/keyboard/core/PosKeys.h"

namespace wedge {

// This library's section, shared by every process that loads it.
PosKeyboardShared& SharedPosKeys();

class PosKeyboardHook {
  public:
    PosKeyboardHook();
    ~PosKeyboardHook();  // removes a hook this object installed
    PosKeyboardHook(const PosKeyboardHook&) = delete;
    PosKeyboardHook& operator=(const PosKeyboardHook&) = delete;

    // Claim: starts the hook's thread, which installs the hook for `claimant` unless another
    // claimant's hook is in already (that one serves the machine until it goes). False when the
    // hook cannot be installed.
    bool Install(HMODULE module, PosKeySink& claimant, bool focusIndependent);
    // Release: ends the thread; the hook goes if this object installed it. True when there was a
    // thread.
    bool Remove();

  private:
    SharedHookThread thread_;
    PosKeySink* claimant_ = nullptr;
};

}  // namespace wedge
