// Lifetime of a COM server module: the counts behind DllCanUnloadNow (live objects and server
// locks), and the module's own handle and path. The counts are module-wide by nature: COM asks the
// module, not an object, whether it may be unloaded.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

constexpr UINT kServerUnusedMessage = WM_APP + 0x3F0;

class ServerModule {
  public:
    static void ObjectCreated();
    static void ObjectDestroyed();
    static void Lock();
    static void Unlock();
    static bool CanUnload();
    // A local server's main thread: it is posted kServerUnusedMessage each time the last object or
    // lock goes (0: nobody is told).
    static void NotifyThreadWhenUnused(DWORD threadId);
    // A local server that is ending: its class factories refuse new objects (CO_E_SERVER_STOPPING),
    // which tells a client to start a new server.
    static void SetStopping(bool stopping);
    static bool IsStopping();

    // The module (DLL or EXE) this code is linked into.
    static HMODULE Handle();
    // Its full path; empty when it cannot be determined.
    static std::wstring Path();
    // Its file name without folder and extension.
    static std::wstring BaseName();
};

// Counts one live object for as long as it exists; embed one in every COM object of a server.
class ServerObjectCount {
  public:
    ServerObjectCount() { ServerModule::ObjectCreated(); }
    ~ServerObjectCount() { ServerModule::ObjectDestroyed(); }
    ServerObjectCount(const ServerObjectCount&) = delete;
    ServerObjectCount& operator=(const ServerObjectCount&) = delete;
};

// Holds a server lock for its lifetime: a local server keeps running while one is held.
class ServerLock {
  public:
    ServerLock() { ServerModule::Lock(); }
    ~ServerLock() { ServerModule::Unlock(); }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;
};

}  // namespace platform
