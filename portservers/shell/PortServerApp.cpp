#include "portservers/shell/PortServerApp.h"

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

int CPortServerApp::Run(HINSTANCE instance, const std::wstring& commandLine, int showCommand) {
    return RunUntilUnused();
}
