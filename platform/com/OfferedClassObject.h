// A class object that a local server offers to COM (CoRegisterClassObject), from Offer until
// Withdraw or the object's end, on the server's main thread (an STA).
//
// The factory's stub is kept for as long as the class is offered (a table-strong marshal held
// here) and is cut off when the class is withdrawn (CoDisconnectObject). Otherwise every activation
// would end the stub: COM hands the client the factory for one CreateInstance call, and the client
// lets it go right after that call. Under Wine, the stub's last release withdraws the factory's RPC
// interface and waits, on the server's main thread, until no call on it is under way; that wait can
// miss the end of the CreateInstance call still finishing on an RPC thread (rpcrt4 counts the call
// out without the lock the wait is set up under), and the main thread then waits forever: the server
// answers no one again. Disconnecting withdraws the interface without waiting.
#pragma once

#include <objbase.h>

#include "platform/com/ComPtr.h"

namespace platform {

class OfferedClassObject {
  public:
    OfferedClassObject() = default;
    ~OfferedClassObject() { Withdraw(); }
    OfferedClassObject(OfferedClassObject&& other) noexcept;
    OfferedClassObject& operator=(OfferedClassObject&& other) noexcept;
    OfferedClassObject(const OfferedClassObject&) = delete;
    OfferedClassObject& operator=(const OfferedClassObject&) = delete;

    // Registers `factory` for `clsid` (local server, multiple use). Nothing is offered when it fails.
    HRESULT Offer(const CLSID& clsid, IClassFactory* factory);
    // No new client gets the factory, and those that hold it are cut off: their calls fail as with
    // a server that has gone. Does nothing when nothing is offered.
    void Withdraw();
    bool Offered() const { return cookie_ != 0; }

  private:
    ComPtr<IClassFactory> factory_;
    ComPtr<IStream> stubKeeper_;  // the table-strong marshal of the factory
    DWORD cookie_ = 0;
};

}  // namespace platform
