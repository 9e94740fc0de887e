// CPOSKeyboard: the OPOS POS keyboard of the remote keyboard unit, and the touch panel of its
// operator display, bound to RemoteKeyboardPort as unit 1. The unit reports keys as matrix
// positions (key numbers on the sister-line unit) and touches as coordinates; the port-server
// thread turns each key into key data through the current layout table and queues it. DirectIO
// selects and loads layout tables and changes the unit's key click, typematic repeat and touch
// areas, which go to the port server while the keyboard is claimed and again at each Claim.
//
// Threads: the control object's thread runs every method; the port-server thread (Claim to
// Release) looks keys up and, with AutoDisable, tells the port server through a driver of its own.
// The layout tables are shared between the two under one lock (KeyLayoutTables).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "services/remotekeyboard/RemoteDevice.h"
#include "services/remotekeyboard/core/KeyLayoutTables.h"
#include "services/remotekeyboard/core/TouchAreas.h"

extern const CLSID CLSID_RemotePOSKeyboard;

namespace remotekbd {

// The profile values of the POS keyboard beyond the frame's.
struct PosKeyboardSettings {
    int32_t keyRows = 7;
    int32_t keyColumns = 17;
    int32_t maxUserTables = 16;
    int32_t keyClickTone = 1200;
    bool keyClick = true;  // on while KeyClickTone is not 0
    bool typematicEnable = false;
    int32_t typematicRate = 11;
    int32_t typematicDelay = 2;
    int32_t versionBehavior = 1001;
    bool capKeyUp = false;
    int32_t touchClickTone = 1200;
};

class CPOSKeyboard final : public platform::DispatchObject<CPOSKeyboard>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003007;
    static constexpr int32_t kUnit = 1;
    static constexpr long kPOSKeyData = 12001;
    static constexpr long kEventTypes = 12002;
    static constexpr long kPOSKeyEventType = 12003;
    static constexpr long kCapKeyUp = 12501;

    static const platform::DispatchTable<CPOSKeyboard>& Dispatch();

    CPOSKeyboard();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CPOSKeyboard(ServiceEnvironment environment, const char* portProgId);
    ~CPOSKeyboard() override;

  private:
    // The dispatch methods that reach the port server beside the base's steps.
    long GetPropertyNumberFromPort(long index);
    void SetPropertyNumberToPort(long index, long value);
    long ClearInputOfPort();

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void Deliver(CEventRecord& record) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return remote_.deviceType; }
    void OnSessionStart() override;
    void OnSessionEnd() override;
    void OnRebound() override;
    long OnPortClaimed() override;
    void AfterPortEnable(bool enabled, CSOIFDriver& soif) override;
    void OnFrame(const CPODataRecord& frame) override;

    // DirectIO.
    long LoadLayoutText(long slot, const BSTR* text);
    long GetCurrentTable(long* data, BSTR* text);
    long DefineTouchAreas(long source, const BSTR* text);
    // A setting for the unit: only kept while unclaimed; else sent (107 while the line is gone).
    long SendSetting(long soifCommand, long value, const std::string& text = std::string());
    long SendSetting(CSOIFDriver& soif, long soifCommand, long value, const std::string& text);
    long KeyClickValue() const;

    // On the port-server thread: one key or touch for the application, while enabled; whether it
    // was queued.
    bool QueueKeyEvent(int32_t keyData, int32_t eventType);

    RemoteProfile remote_;
    PosKeyboardSettings settings_;
    remotekeyboard::KeyLayoutTables layouts_;
    remotekeyboard::TouchAreaTable touchAreas_;
    std::atomic<int32_t> eventTypes_{1};
    std::atomic<int32_t> posKeyData_{0};
    std::atomic<int32_t> posKeyEventType_{0};
};

}  // namespace remotekbd
