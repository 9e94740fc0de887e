// remotekbd::CMSR: the OPOS service object of the remote keyboard unit's magnetic stripe reader.
// The port server joins the track frames of one swipe into one POData frame; the port-server
// thread (Claim to Release) turns its track blocks into a data or error record, and the event
// thread delivers it, filling Track1Data to Track3Data and, with ParseDecodeData, the card fields.
// With AutoDisable the thread tells the port server after each card whether to read on.
//
// Threads: the control object's thread runs every method and calls the port server through the
// first driver; the port-server thread parses frames and calls it through its own; the event
// thread delivers.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/portclient/PortServerService.h"
#include "platform/com/Dispatch.h"
#include "services/remotekeyboard/RemoteDevice.h"
#include "services/remotekeyboard/core/TrackFrame.h"
#include "services/wedge/msr/core/ReaderProperties.h"

extern const CLSID CLSID_RemoteMSR;

namespace remotekbd {

class CMSR final : public platform::DispatchObject<CMSR>, public CPortServerService {
  public:
    static constexpr long kServiceObjectVersion = 1003007;
    static constexpr int32_t kUnit = 3;

    static const platform::DispatchTable<CMSR>& Dispatch();

    CMSR();
    // `portProgId`: the port server to bind to (tests bind to a scripted one).
    CMSR(ServiceEnvironment environment, const char* portProgId);
    ~CMSR() override;

    // What the port server still holds for this binding goes as well.
    long ClearInput();

  private:
    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    StatisticsSpec StatisticsBlock() const override;
    std::string ClaimMutexName() const override;
    int32_t CheckHealthInternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<std::string> GetString(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    void Deliver(CEventRecord& record) override;

    // The binding's hooks.
    int32_t PortDeviceType() const override;
    void OnSessionStart() override;
    long OnBound() override;
    void OnPortReleasing() override;
    void OnFrame(const CPODataRecord& frame) override;

    long SetTracksToRead(long value);

    // On the port-server thread: one card; 0 when it queued a record that counts as data, 105
    // while disabled, 111 when no block carries a track to read, else 109.
    long ParseTrackFrame(const remotekeyboard::CardBlocks& blocks);
    // With AutoDisable, after a card: the port server reads on unless the card disabled the device.
    void AfterCard(long answer);

    void LogEvent(long level, WORD type, DWORD eventId, uint32_t data);

    RemoteProfile remote_;
    msr::ReaderSettings reader_;  // from the profile

    // The properties of this class, read by the port-server and event threads as well, and what the
    // last delivered card shows.
    msr::ReaderProperties properties_{msr::kRemoteFieldScan};
};

}  // namespace remotekbd
