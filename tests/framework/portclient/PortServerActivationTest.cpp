// The activation of the real port servers by the client, as applications meet it: each device's
// open starts its port server while another port server is ending, or right after the installer
// registered the program; a class whose program cannot start answers 104. In a Wine prefix of its own,
// where nothing else holds a port server or registers one.
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <string>

#include "framework/portclient/SOIFDriver.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Registry.h"
#include "tests/harness/PortServerProgram.h"

namespace {

using Program = CSOIFDriver::Program;

constexpr DWORD kServerEndMs = 20000;  // only reached when something hangs

struct PortServer {
    const wchar_t* program;
    const char* progId;
    Program names;
};
const PortServer kPrinterPort{L"PrinterPort.exe", "OPOS.PortObject.PrinterPort.SOIF.1",
                              Program::kPrinterPort};
const PortServer kScaleScannerPort{L"ScaleScannerPort.exe", "OPOS.PortObject.ScaleScannerPort.SOIF.1",
                                   Program::kScaleScannerPort};
const PortServer kRemoteKeyboardPort{L"RemoteKeyboardPort.exe", "OPOS.PortObject.RemoteKeyboardPort.SOIF.1",
                                     Program::kRemoteKeyboardPort};

// One binding made and let go at once: the program's only object, so its server ends right after.
int32_t ConnectAndLetGo(const PortServer& server) {
    CSOIFDriver driver;
    const int32_t connected = driver.Connect(server.progId, server.names);
    if (connected == 0) driver.Disconnect();
    return connected;
}

// Each port server in turn ends with its last object while the next one, registered a moment before
// (as an installer or a test registers it), is started at once, and then the first again while the
// second ends: every connect binds.
TEST(PortServerActivation, EachConnectBindsWhileAnotherPortServerEndsOrRightAfterRegistration) {
    const PortServer* const order[] = {&kPrinterPort, &kScaleScannerPort, &kRemoteKeyboardPort};
    for (size_t i = 0; i < std::size(order); ++i) {
        const PortServer& ending = *order[i];
        const PortServer& next = *order[(i + 1) % std::size(order)];
        SCOPED_TRACE(std::string(next.progId) + " after " + ending.progId);
        const harness::PortServerRegistration first(ending.program);
        ASSERT_EQ(first.Result(), 0u);
        ASSERT_EQ(ConnectAndLetGo(ending), 0);
        const harness::PortServerRegistration second(next.program);
        ASSERT_EQ(second.Result(), 0u);
        ASSERT_EQ(ConnectAndLetGo(next), 0);
        ASSERT_EQ(ConnectAndLetGo(ending), 0);
    }
    for (const PortServer* server : order) {
        EXPECT_TRUE(harness::NoProcessOfLeft(server->program, kServerEndMs))
            << "a server started by COM ends with its last object";
    }
}

// Applications opening one right after another while a port server runs: each activation hands its
// client the server's class factory for one call and has it let go at once, and the server serves
// the next one all the same. (Under Wine, the factory's going once withdrew its RPC interface with a
// wait that could miss the call still finishing: the server then never answered again.)
TEST(PortServerActivation, ActivationsOneRightAfterAnotherOfARunningServerEachBind) {
    constexpr int kActivations = 60;
    const harness::PortServerRegistration registration(kRemoteKeyboardPort.program);
    ASSERT_EQ(registration.Result(), 0u);
    {
        // Keeps the server running: every activation below meets this one process.
        CSOIFDriver kept;
        ASSERT_EQ(kept.Connect(kRemoteKeyboardPort.progId, kRemoteKeyboardPort.names), 0);
        for (int i = 0; i < kActivations; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ConnectAndLetGo(kRemoteKeyboardPort), 0);
        }
        kept.Disconnect();
    }
    EXPECT_TRUE(harness::NoProcessOfLeft(kRemoteKeyboardPort.program, kServerEndMs))
        << "a server started by COM ends with its last object";
}

// A class of its own, registered for the length of a test, whose server is `commandLine`.
class RegisteredClass {
  public:
    RegisteredClass(const wchar_t* progId, const wchar_t* clsid, const wchar_t* commandLine)
        : progIdKey_(progId), classKey_(std::wstring(L"CLSID\\") + clsid) {
        platform::UniqueRegKey key;
        registered_ =
            platform::CreateRegKey(HKEY_CLASSES_ROOT, progIdKey_ + L"\\CLSID", KEY_WRITE, key) == 0 &&
            platform::SetRegString(key.Get(), nullptr, clsid) == 0 &&
            platform::CreateRegKey(HKEY_CLASSES_ROOT, classKey_ + L"\\LocalServer32", KEY_WRITE, key) == 0 &&
            platform::SetRegString(key.Get(), nullptr, commandLine) == 0;
    }
    ~RegisteredClass() {
        platform::DeleteRegKeyTree(HKEY_CLASSES_ROOT, classKey_);
        platform::DeleteRegKeyTree(HKEY_CLASSES_ROOT, progIdKey_);
    }
    RegisteredClass(const RegisteredClass&) = delete;
    RegisteredClass& operator=(const RegisteredClass&) = delete;
    bool Registered() const { return registered_; }

  private:
    const std::wstring progIdKey_;
    const std::wstring classKey_;
    bool registered_ = false;
};

// A class whose program ends at once without serving (a damaged installation) is no port server to
// be had: 104, after a bounded number of starts, not a hang; so is a class whose program is missing.
TEST(PortServerActivation, AServerThatCannotServeAnswers104) {
    const struct {
        const char* what;
        const wchar_t* commandLine;  // COM appends its switch
    } cases[] = {
        {"ends at once", L"C:\\windows\\system32\\cmd.exe /c exit"},
        {"missing", L"C:\\windows\\system32\\NoSuchPortServer.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RegisteredClass damaged(L"OPOS.PortObject.ActivationTestNoServer.SOIF.1",
                                      L"{6A0C3B52-9E1D-4E7B-A3F0-2D5C8B71E940}", c.commandLine);
        ASSERT_TRUE(damaged.Registered());
        EXPECT_EQ(ConnectAndLetGo(
                      {nullptr, "OPOS.PortObject.ActivationTestNoServer.SOIF.1", Program::kPrinterPort}),
                  104);
    }
}

}  // namespace
