#include "services/remotekeyboard/Keylock.h"

#include <utility>

#include "framework/events/core/EventMask.h"
#include "framework/events/core/TraceHook.h"
#include "platform/win32/ClockWait.h"
#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

// {183A5762-C0B3-11D0-8FB8-0020AFA49D5A}
const CLSID CLSID_RemoteKeylock = {
    0x183a5762, 0xc0b3, 0x11d0, {0x8f, 0xb8, 0x00, 0x20, 0xaf, 0xa4, 0x9d, 0x5a}};

namespace remotekbd {

namespace {

constexpr char kKeylockDescription[] =
    "OPOS Keylock Service Object Copyright (C) Korvane Tallyra Systems. All rights reserved.";
constexpr MethodTags kWaitForKeylockChange{"MWat", "mWat"};
constexpr long kAskKeyPosition = 5;      // SOIF DirectIO: the unit reports its key position
constexpr uint32_t kAnswerPauseMs = 10;  // lets the unit's answer come before the next step

ServiceTraits KeylockTraits() {
    ServiceTraits traits;
    traits.profileClass = "Keylock";
    traits.eventMask = kMaskStatusDevices;
    traits.delivery.kinds = (1 << kEventDirectIO) | (1 << kEventStatusUpdate);
    traits.serviceObjectVersion = CKeylock::kServiceObjectVersion;
    traits.serviceObjectDescription = kKeylockDescription;
    traits.shared = true;
    // Its port server's Close switches this binding off; the unit's keylock stays on for the others.
    traits.disableAtClose = false;
    return traits;
}

PortServerTraits KeylockPortTraits(const char* progId) {
    PortServerTraits traits = RemotePortTraits(CKeylock::kUnit, progId);
    // It calls the port server for nothing of its own; its thread looks for the port server while
    // WaitForKeylockChange waits, through a driver of its own.
    traits.threadCallsPortServer = true;
    return traits;
}

}  // namespace

const platform::DispatchTable<CKeylock>& CKeylock::Dispatch() {
    using C = CKeylock;
    static const platform::DispatchTable<C> table{
        CommonDispatch<C>(), {platform::DispMethod<C>(L"WaitForKeylockChange", &C::WaitForKeylockChange)}};
    return table;
}

CKeylock::CKeylock() : CKeylock(ServiceEnvironment{}, kPortServerProgId) {}

CKeylock::CKeylock(ServiceEnvironment environment, const char* portProgId)
    : CPortServerService(KeylockTraits(), KeylockPortTraits(portProgId), std::move(environment)) {}

CKeylock::~CKeylock() {
    CloseIfOpened();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CKeylock::ReadProfile(const ProfileSource& key, const std::string& /*deviceClass*/) {
    remote_ = ReadRemoteProfile(key, basics_, "53RKeyLock", false);
    peekIntervalMs_ = PeekIntervalFromProfile(key.GetLong("PeekInterval"), 1, 1000, 100);
    positionCount_ = PositionCountFromProfile(key.GetLong("KeyPositionCount"));
    if (remote_.deviceType == kDeviceType53R) {
        basics_.deviceDescription = "Tallyra 53R/M/U POSKeyboard KeyLock";
        basics_.deviceName = "53R/M/U POSKeyboard KeyLock";
    } else {
        basics_.deviceDescription = "Tallyra Korvane Remote POSKeyboard KeyLock";
        basics_.deviceName = "Korvane Remote POSKBD KeyLock";
    }
}

StatisticsSpec CKeylock::StatisticsBlock() const {
    return RemoteStatistics("", "キーロック");
}

long CKeylock::OnBound() {
    AskKeyPosition(Soif());
    keyLockEvent_.Reset(::CreateEventA(nullptr, TRUE, FALSE, PortObject("KeyLock").c_str()));
    positionMapping_.Reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(int32_t), PortObject("KeyPosition").c_str()));
    if (positionMapping_.Valid()) {
        positionView_.Reset(::MapViewOfFile(positionMapping_.Get(), FILE_MAP_READ, 0, 0, sizeof(int32_t)));
    }
    changed_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!keyLockEvent_.Valid() || !positionView_.Valid() || !changed_.Valid()) return OPOS_E_FAILURE;
    std::lock_guard<std::mutex> hold(positionLock_);
    keyPosition_ = 0;
    waiting_ = false;
    return OPOS_SUCCESS;
}

void CKeylock::OnUnbinding() {
    positionView_.Reset();
    positionMapping_.Reset();
    keyLockEvent_.Reset();
    changed_.Reset();
}

std::optional<long> CKeylock::GetNumber(long index) {
    switch (index) {
        case kKeyPosition: {
            std::lock_guard<std::mutex> hold(positionLock_);
            return keyPosition_;
        }
        case kPositionCount:
            return positionCount_;
        default:
            return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled

long CKeylock::BeforePortEnable(bool /*enable*/, CSOIFDriver& soif) {
    const int32_t known = soif.GetPropertyNumber(kKeyPosition);
    {
        std::lock_guard<std::mutex> hold(positionLock_);
        keyPosition_ = known;
    }
    AskKeyPosition(soif);
    // A position still 0 here is not known yet: the keylock is enabled all the same, and the
    // position reaches the application as its first StatusUpdate once the unit reports it.
    return OPOS_SUCCESS;
}

void CKeylock::AskKeyPosition(CSOIFDriver& soif) {
    long data = 0;
    BSTR text = ::SysAllocString(L"");
    soif.DirectIO(kAskKeyPosition, &data, &text);
    ::SysFreeString(text);
    Clock().Sleep(kAnswerPauseMs);
}

// ---------------------------------------------------------------------------------------------
// Following the position (port-server thread)

void CKeylock::ReadMappedPosition() {
    if (!positionView_.Valid()) return;
    const int32_t position = *static_cast<const volatile int32_t*>(positionView_.Get());
    // 0: the port server has no position yet; a position learnt from a frame stands meanwhile.
    if (position != 0) FollowPosition(position);
}

void CKeylock::OnFrame(const CPODataRecord& frame) {
    for (uint8_t position : KeyPositionsInFrame(frame.bytes.data(), frame.bytes.size()))
        FollowPosition(position);
}

void CKeylock::FollowPosition(int32_t position) {
    std::lock_guard<std::mutex> hold(positionLock_);
    if (position == keyPosition_) return;
    keyPosition_ = position;
    if (waiting_) {
        // A waiting WaitForKeylockChange takes the change; the application hears of it from there.
        if (wanted_ == 0 || wanted_ == position) {
            waiting_ = false;
            ::SetEvent(changed_.Get());
        }
        return;
    }
    QueueStatusUpdate(position);
}

// ---------------------------------------------------------------------------------------------
// WaitForKeylockChange

long CKeylock::WaitForKeylockChange(long keyPosition, long timeout) {
    CMethodTrace trace(MethodTrace(), kWaitForKeylockChange, keyPosition, timeout);
    resultCodeExtended_ = 0;
    long result = OPOS_SUCCESS;
    if (!opened_) {
        result = OPOS_E_CLOSED;
    } else if (!deviceEnabled_) {
        result = OPOS_E_DISABLED;
    } else if (keyPosition < 0 || keyPosition > positionCount_) {
        result = OPOS_E_ILLEGAL;
    } else {
        {
            std::lock_guard<std::mutex> hold(positionLock_);
            if (keyPosition == keyPosition_)
                return trace.Exit(SetResultCode(OPOS_SUCCESS, "WaitForKeylockChange"));
            wanted_ = keyPosition;
            ::ResetEvent(changed_.Get());
            waiting_ = true;
        }
        // No position comes from a port server that has gone: its loss ends the wait.
        PortServerWait waitingForPort(*this);
        const DWORD woken =
            platform::WaitForAny(Clock(), {changed_.Get(), PowerFailEvent(), BindingLostEvent()},
                                 timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
        {
            std::lock_guard<std::mutex> hold(positionLock_);
            waiting_ = false;
        }
        switch (woken) {
            case WAIT_OBJECT_0:
                result = OPOS_SUCCESS;
                break;
            case WAIT_OBJECT_0 + 1:
                result = OPOS_E_NOHARDWARE;
                break;
            case WAIT_TIMEOUT:
                result = OPOS_E_TIMEOUT;
                break;
            default:
                result = OPOS_E_FAILURE;
                break;
        }
    }
    return trace.Exit(SetResultCode(result, "WaitForKeylockChange"), GetResultCodeExtended());
}

}  // namespace remotekbd
