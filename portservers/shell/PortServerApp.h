// The application shell of a port-server program: a local automation server that makes one document
// per object created, with the program's own start and stop.
//
//   Started by COM (/Embedding or /Automation): no registration, no window; runs until the last
//     document is released.
//   /Register or /RegServer ("/" or "-", any case): writes the registration and ends. On a 64-bit
//     system it also takes the registration away from the program's other edition (x86 or x64), so
//     that one server serves the applications of both.
//   /Unregister or /UnregServer: writes the registration, then removes it as the program ends.
//   No switch: writes the registration, makes one empty document and shows the main window (the
//     program's name as its title, File New/Open/Exit and Help About); runs until the user closes
//     it and no document is left.
// A registration that cannot be written ends the program with a non-zero exit code.
//
//   int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
//       CPortServerApp app({CLSID_RemoteKeyboardPort, L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1",
//                           L"OPOS.PortObject.RemoteKeyboardPort.SOIF.1",
//                           &CRemoteKeyboardPortDoc::CreateInstance, L"RemoteKeyboardPort", L"1.3.13"});
//       return app.Run(instance, commandLine, show);
//   }
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/LocalServer.h"

struct PortServerProgram {
    const CLSID& clsid;
    const wchar_t* progId;
    const wchar_t* displayName;
    platform::CreateInstanceFunction createDocument;
    const wchar_t* name;     // the main window's title, the About box's, the line's trace name prefix
    const wchar_t* version;  // shown in the About box, e.g. L"1.3.13"
};

// What the command line asks for.
struct CPortServerCommandLineInfo {
    bool startedByCom = false;  // /Embedding or /Automation
    bool registerRequested = false;
    bool unregisterRequested = false;

    static CPortServerCommandLineInfo Parse(const std::wstring& commandLine);
};

class CPortServerApp : public platform::LocalServer {
  public:
    explicit CPortServerApp(const PortServerProgram& program);
    ~CPortServerApp();
    CPortServerApp(const CPortServerApp&) = delete;
    CPortServerApp& operator=(const CPortServerApp&) = delete;

    // Starts as the command line says, runs, and answers the program's exit code.
    int Run(HINSTANCE instance, const std::wstring& commandLine, int showCommand);

    const PortServerProgram& Program() const { return program_; }

  private:
    class MainFrame;

    const PortServerProgram program_;
};
