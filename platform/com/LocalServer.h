// The shell of an out-of-process automation server (.exe): the command-line switches, the class
// registration, and the run until the last object is released.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/OfferedClassObject.h"
#include "platform/com/ServerRegistration.h"

namespace platform {

struct LocalServerClass {
    const CLSID& clsid;
    const wchar_t* progId;
    const wchar_t* displayName;
    CreateInstanceFunction create;
};

struct LocalServerCommandLine {
    bool embedding = false;       // started by COM: /Embedding or /Automation
    bool registerOnly = false;    // /Register or /RegServer
    bool unregisterOnly = false;  // /Unregister or /UnregServer
};

// Reads the switches ("/" or "-", any case); words that are not switches are ignored here.
LocalServerCommandLine ParseLocalServerCommandLine(const std::wstring& commandLine);

class LocalServer {
  public:
    explicit LocalServer(std::vector<LocalServerClass> classes) : classes_(std::move(classes)) {}

    // Writes (or removes) the registration of every class, with this program as the server.
    LSTATUS Register() const;
    LSTATUS Unregister() const;
    // Takes the registration of every class away from the other edition of the program (the other
    // registry view of a 64-bit system): one registered server then serves the applications of both
    // editions.
    LSTATUS RemoveOtherEdition() const;

    // Makes the classes available to COM and pumps messages on the calling thread (an STA) until
    // no object and no lock is left: after the last one went, or, when it never had one, once a
    // grace time after its start has passed (LocalServerLife). Answers the program's exit code.
    //
    // When the last object goes, the server first serves what is under way: a client that asks for
    // an object just then gets it, and the server goes on. Only a server still unused then stops
    // taking activations: its factories refuse (CO_E_SERVER_STOPPING) and are withdrawn
    // (OfferedClassObject), and the calls already on their way are answered (a refusal, or a
    // disconnection for a client that still held a factory) before it ends. A client refused, or one
    // whose activation met the ending process, activates again and COM starts a new server.
    int RunUntilUnused();

  private:
    void RegisterClassObjects();
    void WithdrawClassObjects();
    // The last object went: true when the server is to end.
    bool StopIfStillUnused();
    static void DispatchPending();

    std::vector<LocalServerClass> classes_;
    std::vector<OfferedClassObject> offered_;
};

}  // namespace platform
