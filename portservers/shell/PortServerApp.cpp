#include "portservers/shell/PortServerApp.h"

#include <memory>

#include "platform/com/Apartment.h"
#include "portservers/shell/MainFrame.h"

namespace {

constexpr wchar_t kOleInitFailed[] =
    L"OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

// Exit codes beyond 0.
constexpr int kExitOleFailed = 1;
constexpr int kExitRegistrationFailed = 2;
constexpr int kExitNoWindow = 3;

}  // namespace

CPortServerCommandLineInfo CPortServerCommandLineInfo::Parse(const std::wstring& commandLine) {
    const platform::LocalServerCommandLine parsed = platform::ParseLocalServerCommandLine(commandLine);
    CPortServerCommandLineInfo info;
    info.startedByCom = parsed.embedding;
    info.registerRequested = parsed.registerOnly;
    info.unregisterRequested = parsed.unregisterOnly;
    return info;
}

CPortServerApp::CPortServerApp(const PortServerProgram& program)
    : platform::LocalServer({{program.clsid, program.progId, program.displayName, program.createDocument}}),
      program_(program) {}

CPortServerApp::~CPortServerApp() = default;

int CPortServerApp::Run(HINSTANCE, const std::wstring& commandLine, int showCommand) {
    // Its classes withdrawn, the server ends with the process, its apartment not left first.
    platform::ComApartment apartment(COINIT_APARTMENTTHREADED,
                                     platform::ComApartment::Span::kUntilProcessEnds);
    if (!apartment.Joined()) {
        ::MessageBoxW(nullptr, kOleInitFailed, program_.name, MB_OK);
        return kExitOleFailed;
    }
    const CPortServerCommandLineInfo info = CPortServerCommandLineInfo::Parse(commandLine);
    // Started by COM: nothing is written and nothing is shown; serve until the last object goes.
    if (info.startedByCom) return RunUntilUnused();

    // Every other start writes the registration first. A failure ends the program with a code the
    // installer can see.
    if (Register() != ERROR_SUCCESS) return kExitRegistrationFailed;
    if (info.unregisterRequested) return Unregister() == ERROR_SUCCESS ? 0 : kExitRegistrationFailed;
    // One edition (x86 or x64) serves the terminal: the one registered last.
    if (RemoveOtherEdition() != ERROR_SUCCESS) return kExitRegistrationFailed;
    if (info.registerRequested) return 0;

    CMainFrame frame(program_.name, program_.version, program_.createDocument);
    if (!frame.Create()) return kExitNoWindow;
    frame.NewDocument();
    frame.Show(showCommand);
    return RunUntilUnused();
}
