// remotekbd::CKeylock: the OPOS service object of the remote keyboard unit's keylock. The keylock is
// shared: no claim, and any number of applications may enable it at once. The port server keeps
// the unit's key position in a 4-byte named mapping and pulses the port's KeyLock event on every
// change; the port-server thread reads the mapping on that pulse and every PeekInterval, carries a
// new position into KeyPosition, queues a StatusUpdate while enabled and ends a
// WaitForKeylockChange that waits for it. A key-position frame from the port server (POData) is
// followed the same way. While a WaitForKeylockChange waits, the thread also looks for the port
// server: a port server that has gone ends the wait (111).
//
// Threads: the control object's thread runs every method (WaitForKeylockChange blocks it); the
// port-server thread (OpenService to Close) follows the position; the event thread delivers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "services/remotekeyboard/RemoteDevice.h"

extern const CLSID CLSID_RemoteKeylock;

namespace remotekbd {

class CKeylock final : public platform::DispatchObject<CKeylock>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003005;
    static constexpr long kKeyPosition = 4001;
    static constexpr long kPositionCount = 4002;
    static constexpr int32_t kUnit = 2;

    static const platform::DispatchTable<CKeylock>& Dispatch();

    CKeylock();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CKeylock(ServiceEnvironment environment, const char* portProgId);
    ~CKeylock() override;

    long WaitForKeylockChange(long keyPosition, long timeout);

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::optional<long> GetNumber(long index) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return remote_.deviceType; }
    long OnBound() override;
    void OnUnbinding() override;
    long BeforePortEnable(bool enable, CSOIFDriver& soif) override;
    std::vector<HANDLE> OwnHandles() const override { return {keyLockEvent_.Get()}; }
    void OnOwnHandle(size_t) override { ReadMappedPosition(); }
    void OnPeek() override { ReadMappedPosition(); }
    void OnFrame(const CPODataRecord& frame) override;

    // Asks the port server for the unit's key position (DirectIO 5); the answer arrives as a change.
    void AskKeyPosition(CSOIFDriver& soif);
    // On the port-server thread: the mapping's position, followed when it differs.
    void ReadMappedPosition();
    void FollowPosition(int32_t position);

    RemoteProfile remote_;
    int32_t positionCount_ = 5;

    // From OpenService to Close.
    platform::UniqueHandle keyLockEvent_;
    platform::UniqueHandle positionMapping_;
    platform::MappedView positionView_;
    platform::UniqueHandle changed_;  // set when a waiting WaitForKeylockChange has its position

    // KeyPosition and the wait, between the control object's thread and the port-server thread.
    mutable std::mutex positionLock_;
    int32_t keyPosition_ = 0;
    bool waiting_ = false;
    int32_t wanted_ = 0;  // 0: any change
};

}  // namespace remotekbd
