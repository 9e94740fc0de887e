// A device class for tests of the port-server binding, built on CPortServerService like the remote
// keyboard's classes, bound to the scripted port server (FakePortServer.exe).
//
// Its profile is read from the "BindingTest" class key: Port (default: the device name) and
// PeekInterval (default 100). DirectIO 1 to 4 go to the port server's DirectIO as they are (3 makes
// it call every callback once, 2 raises inside it). It keeps the frames the port-server thread got;
// with `threadCallsPortServer` that thread answers each frame with a SOIF DirectIO 1 of its own.
// EnableAnswer (default 0) is what its own enable steps answer once the port server enabled it.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"

class CBindingTestDevice : public platform::DispatchObject<CBindingTestDevice>, public CPortServerService {
  public:
    static constexpr char kProfileClass[] = "BindingTest";

    static const platform::DispatchTable<CBindingTestDevice>& Dispatch();

    CBindingTestDevice(ServiceEnvironment environment, bool threadCallsPortServer);
    ~CBindingTestDevice() override;

    std::vector<std::string> Frames() const;
    // What the port server answered to the thread's own DirectIO calls.
    std::vector<std::string> ThreadReplies() const;
    int Peeks() const { return peeks_.load(); }
    // A number of the port server's document, asked on the caller's thread.
    int32_t PortNumber(int32_t index) { return Soif().GetPropertyNumber(index); }

  private:
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    int32_t PortDeviceType() const override { return 13; }
    void OnPeek() override { ++peeks_; }
    long OnPortEnabled(CSOIFDriver&) override { return enableAnswer_; }
    void OnFrame(const CPODataRecord& frame) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;

    const bool threadCallsPortServer_;
    mutable std::mutex lock_;
    std::vector<std::string> frames_;
    std::vector<std::string> threadReplies_;
    std::atomic<int> peeks_{0};
    long enableAnswer_ = 0;  // the profile's EnableAnswer: the class's own enable steps fail with it
};
