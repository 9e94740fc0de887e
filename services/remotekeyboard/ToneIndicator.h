// remotekbd::CToneIndicator: the OPOS service object of the remote keyboard unit's buzzer. It keeps
// the tone properties as the application sets them and forwards each to the port server, which
// plays tones (Sound, SoundImmediate) and leaves an output result for each finished one, with the
// binding's output-result event set. The output thread (the port-server thread, on a driver of its
// own) fetches the results: a synchronous Sound or SoundImmediate gets its own back, a finished
// asynchronous Sound becomes an OutputCompleteEvent and a failed one an ErrorEvent, whose answer
// the output thread hands back to the port server (SOErrorResponse).
//
// The claim is optional: DeviceEnabled needs it opened only, and Sound is refused (102) only while
// another instance holds the claim. A synchronous wait is bounded by the tone's duration plus
// Command_Timeout (112), and one that gives up withdraws its tone; a port server that ends meanwhile
// ends it at once (111).
//
// Threads: the control object's thread runs every method (a synchronous Sound blocks it); the
// output thread runs OpenService to Close; the event thread delivers. The pending count of
// asynchronous tones is changed by both the control object's thread and the output thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/portclient/PortServerQueue.h"
#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/Handles.h"
#include "services/remotekeyboard/RemoteDevice.h"
#include "services/remotekeyboard/core/ToneRules.h"

extern const CLSID CLSID_RemoteToneIndicator;

namespace remotekbd {

// One synchronous call's wait for its output result: the caller arms it for the result kind it
// waits for and sends the ticket Arm gives as the request's value, the output thread hands over the
// result of that kind and ticket, and a result that comes when nobody waits for it (after a
// time-out, a request withdrawn) is dropped.
class CToneWait {
  public:
    struct Outcome {
        int32_t result = OPOS_E_TIMEOUT;
        int32_t extended = 0;
        bool timedOut = true;  // no result came: the request is still with the port server
    };

    bool Create();
    void Close() { done_.Reset(); }
    // The ticket of this wait: never 0, another each time.
    int32_t Arm(int32_t kind);
    void Disarm();
    // On the output thread: true when a call waits for this kind of result with this ticket (it
    // ends the wait).
    bool Complete(int32_t kind, int32_t ticket, int32_t result, int32_t extended);
    // The result, or 112 when `boundMs` of `clock`'s time pass first, or 111 when `lost` (the
    // binding's loss) is set first: nothing can come then; disarms.
    Outcome Wait(const platform::Clock& clock, uint32_t boundMs, HANDLE lost);

  private:
    std::mutex lock_;
    int32_t kind_ = 0;  // 0: nobody waits
    int32_t ticket_ = 0;
    int32_t lastTicket_ = 0;
    Outcome outcome_;
    platform::UniqueHandle done_;
};

class CToneIndicator final : public platform::DispatchObject<CToneIndicator>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003006;
    static constexpr int32_t kUnit = 4;
    static constexpr int32_t kClientIdProperty = 106;  // the port server's client id of this binding

    static const platform::DispatchTable<CToneIndicator>& Dispatch();

    CToneIndicator();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CToneIndicator(ServiceEnvironment environment, const char* portProgId);
    ~CToneIndicator() override;

    long Sound(long numberOfCycles, long interSoundWait);
    long SoundImmediate();
    long ClearOutput();

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    long CurrentState() override;
    int32_t CheckHealthInternal() override;
    int32_t CheckHealthExternal() override;
    int32_t CheckHealthInteractive() override;
    void Deliver(CEventRecord& record) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override { return remote_.deviceType; }
    void OnSessionStart() override;
    long OnBound() override;
    void OnUnbinding() override;
    void OnRebound() override;
    long OnPortClaimed() override;
    void OnPortReleasing() override;
    // Close ends the tones of this binding first (ClearOutput).
    void OnCloseStarting() override;
    // The port server ended: its asynchronous tones can never finish.
    void OnBindingLost() override;
    std::vector<HANDLE> OwnHandles() const override { return {outputResult_.Get(), responses_.Event()}; }
    void OnOwnHandle(size_t index) override;

    // CheckHealth's levels while tones are pending or playing: 113.
    int32_t BusyOr(int32_t result);
    bool BuzzerBusy() const;
    // Sound and SoundImmediate after the port server's answer: a synchronous call waits for its
    // result, bounded by the tone's duration plus Command_Timeout; one that gives up withdraws its
    // request, so that it does not sound later.
    long WaitForResult(int32_t answer, int64_t durationMs);

    // On the output thread.
    void FetchOutputResult();
    void AnswerError();
    void QueueOutputComplete(int32_t outputId);

    RemoteProfile remote_;
    bool capPitch_ = false;
    bool capVolume_ = false;

    // The control object's thread's own; the output thread reads none of them.
    int32_t outputId_ = 1;  // never reset: it counts across OpenService and Close
    bool asyncMode_ = false;
    ToneSettings tones_;

    PendingTones pending_;
    CToneWait wait_;
    // The application's answers to error events, for the output thread to hand to the port server.
    CPortServerQueue responses_;

    // From OpenService to Close.
    platform::UniqueHandle outputResult_;   // set by the port server while output results wait
    platform::UniqueHandle buzzerBusy_;     // set by the port's line while tones are queued or playing
    platform::UniqueHandle buzzerClaimed_;  // set while this object is claimed
};

}  // namespace remotekbd
