// CPOSKeyboard: the OPOS service object of the POS keys in the terminal's keyboard. The keys reach
// the PC as keyboard input; the library's global hook (PosKeyboardHook) picks them out and either
// queues them straight to this object (focus-dependent) or leaves them in the shared ring that the
// key receive thread empties (focus-independent). DirectIO selects and loads key layouts and sets
// the keyboard's click, auto-repeat and option through the keyboard command channel.
//
// Threads: the control object's thread runs every method; the hook runs in the threads that take
// keyboard input; the key receive thread (focus-independent, Claim to Release) and the event thread
// (OpenService to Close) run beside them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/service/ServiceObject.h"
#include "platform/com/Dispatch.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/channel/KeyboardChannel.h"
#include "services/wedge/keyboard/PosKeyboardHook.h"
#include "services/wedge/keyboard/core/KeyboardFeatures.h"
#include "services/wedge/keyboard/core/LayoutSlots.h"
#include "services/wedge/keyboard/core/PosKeyboardProfile.h"

extern const CLSID CLSID_POSKeyboard;
extern const GUID LIBID_POSKeyboard;
extern const IID DIID_POSKeyboard;

class CPOSKeyboard final : public platform::DispatchObject<CPOSKeyboard>,
                           public CServiceObject,
                           private wedge::PosKeySink {
  public:
    static constexpr long kServiceObjectVersion = 1003006;

    static const platform::DispatchTable<CPOSKeyboard>& Dispatch();

    CPOSKeyboard();
    explicit CPOSKeyboard(ServiceEnvironment environment);
    ~CPOSKeyboard() override;

    // The one service object with a type library: its dispatch interface, from the registry.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    bool OffersInterface(REFIID iid) const;

  private:
    // COFreezeEvents takes a long in this class.
    long FreezeEventsFromControl(long freeze);
    // ClearInput also empties the shared key ring.
    long ClearKeys();

    // The service-object hooks.
    void ReadProfile(const ProfileSource& key, const std::string& deviceClass) override;
    long OnOpened() override;
    void OnClosing() override;
    std::string ClaimMutexName() const override;
    long OpenLine() override;
    void CloseLine() override;
    long EnableDevice(bool enable, bool onWorker) override;
    int32_t CheckHealthInternal() override;
    std::optional<long> GetNumber(long index) override;
    std::optional<long> SetNumber(long index, long value) override;
    std::optional<long> DirectIOCommand(long command, long* data, BSTR* text) override;
    void Deliver(CEventRecord& record) override;

    // DirectIO 0 to 3: the key layouts.
    long SelectTable(long command, long number);
    long LoadLayoutText(long number, BSTR* text);
    long GetCurrentTable(long* data, BSTR* text);
    void CopyCurrentTable();
    // DirectIO 4 to 8: the keyboard features, sent to the keyboard.
    long SetKeyboardFeature(long command, long value);
    long SendCommand(uint8_t byte);

    // wedge::PosKeySink: from the hook (focus-dependent) or the key receive thread.
    bool DeviceEnabled() const override { return deviceEnabled_; }
    void QueueKey(uint32_t value) override;
    static std::unique_ptr<CEventRecord> KeyRecord(uint32_t value);

    void KeyReceiveThread(platform::WorkerThread& self);
    bool StartKeyReceiveThread();
    void StopKeyReceiveThread();

    // From OpenService to Close.
    wedge::PosKeyboardProfile profile_;
    std::unique_ptr<wedge::KeyboardChannel> channel_;
    std::unique_ptr<wedge::CommandMutex> commandMutex_;
    std::unique_ptr<wedge::FirmwareBlockMapping> firmwareBlock_;
    wedge::LayoutSlots layouts_;
    wedge::KeyboardFeatureSettings features_;

    // From Claim to Release.
    wedge::PosKeyboardHook hook_;
    std::unique_ptr<platform::WorkerThread> keyThread_;
    std::mutex ringLock_;  // this process's takers of the shared ring

    std::atomic<int32_t> posKeyData_{0};
    std::atomic<int32_t> posKeyEventType_{0};
};
