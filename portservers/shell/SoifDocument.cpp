/*
 * Holds the part of a service-object document that every device shares. It covers the property
 * reads and writes by index, the opening and closing of the binding, the trace channel, and the
 * entry points that pass each method to a Do hook of the concrete document. Entry points run their
 * hook through Serve or Guarded under a SoifMethod tag. Number reads fall back from the values
 * kept here to ReadNumber. opened_ decides whether a second open is refused, whether Close does
 * anything, and whether writes that need an open binding are allowed. OpenService sets the
 * binding's starting state only when DoOpenService succeeds.
 */
#include "portservers/shell/SoifDocument.h"

#include "platform/com/Variant.h"

using portshell::SoifMethod;

long CSoifDocumentBase::GetPropertyNumber(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyNumber, index);
    long value = 0;
    // ResultCode, ResultCodeExtended and the version are answered here. Any other index goes to
    // ReadNumber, and an index it does not know reads as 0.
    if (index == opos::property::kResultCode) {
        value = resultCode_;
    } else if (index == opos::property::kResultCodeExtended) {
        value = resultCodeExtended_;
    } else if (index == portshell::soif_property::kVersion) {
        value = Version();
    } else if (!ReadNumber(index, &value)) {
        value = 0;
    }
    return trace.Exit(value);
}

// One channel, tagged "M", is opened under `name`. The method trace is then pointed at a channel
// that writes through traceWriter_.
void CSoifDocumentBase::OpenTrace(const std::string& name, bool enabled, bool tick) {
    trace_.SetEnabled(enabled);
    trace_.SetTick(tick);
    long* const channels[] = {&channel_};
    trace_.OpenChannels(name.c_str(), 1, "M", channels);
    traceChannel_ = CTraceChannel(&traceWriter_, channel_);
    SetMethodTrace(traceChannel_);
}

// Runs in the reverse order of OpenTrace: the method trace is detached before the channel is
// closed.
void CSoifDocumentBase::CloseTrace() {
    SetMethodTrace(CTraceChannel());
    traceChannel_ = CTraceChannel();
    long* const channels[] = {&channel_};
    trace_.CloseChannels(1, channels);
}

// Reads the properties every document keeps here. Any other index answers false and leaves *value
// untouched.
bool CSoifDocumentBase::ReadCommonNumber(long index, long* value) const {
    using namespace opos::property;
    switch (index) {
        case kClaimed:
            *value = claimed_;
            return true;
        case kDataEventEnabled:
            *value = dataEventEnabled_;
            return true;
        case kDeviceEnabled:
            *value = deviceEnabled_;
            return true;
        case kFreezeEvents:
            *value = freezeEvents_;
            return true;
        case kState:
            *value = state_;
            return true;
        case kAutoDisable:
            *value = autoDisable_;
            return true;
        case kBinaryConversion:
            *value = binaryConversion_;
            return true;
        case kDataCount:
            *value = dataCount_;
            return true;
        case kPowerNotify:
            *value = powerNotify_;
            return true;
        case kPowerState:
            *value = powerState_;
            return true;
        case kCapPowerReporting:
            *value = kPowerReportingStandard;
            return true;
        case portshell::soif_property::kResponseEnabled:
            *value = responseEnabled_;
            return true;
        case portshell::soif_property::kClientIndex:
            *value = clientId_ & 0xFFFF;
            return true;
        default:
            return false;
    }
}

long CSoifDocumentBase::WriteNumber(long index, long value) {
    using namespace opos::property;
    // Access is checked before the value. A refused index answers OPOS_E_ILLEGAL, and one that
    // needs an open binding answers OPOS_E_CLOSED while closed, whatever the value.
    const portshell::SetAccess access = AccessOf(index);
    if (access == portshell::SetAccess::Refused) return OPOS_E_ILLEGAL;
    if (access == portshell::SetAccess::NeedsOpened && !opened_) return OPOS_E_CLOSED;
    switch (index) {
        case kDataEventEnabled:
            dataEventEnabled_ = value != 0;
            return OPOS_SUCCESS;
        case kDeviceEnabled:
            return SetDeviceEnabled(value != 0);
        case kFreezeEvents:
            freezeEvents_ = value != 0;
            return OPOS_SUCCESS;
        case kAutoDisable:
            autoDisable_ = value != 0;
            return OPOS_SUCCESS;
        case kBinaryConversion:
            // Only 0, 1 and 2 are accepted. A value of 3 or -1 answers OPOS_E_ILLEGAL and keeps
            // the old value.
            if (value < 0 || value > 2) return OPOS_E_ILLEGAL;
            binaryConversion_ = value;
            return OPOS_SUCCESS;
        case kPowerNotify:
            // PowerNotify changes only while the device is disabled, and only to 0 or 1.
            if (deviceEnabled_ || (value != 0 && value != 1)) return OPOS_E_ILLEGAL;
            powerNotify_ = value;
            return OPOS_SUCCESS;
        case portshell::soif_property::kResponseEnabled:
            return SetResponseEnabled(value != 0);
        default:
            // Indexes not handled here are passed to WriteOwnNumber.
            return WriteOwnNumber(index, value);
    }
}

bool CSoifDocumentBase::ReadString(long index, std::string* text) {
    switch (index) {
        case opos::property::kCheckHealthText:
            *text = checkHealthText_;
            return true;
        // These three always read as empty strings.
        case opos::property::kDeviceDescription:
        case opos::property::kDeviceName:
        case portshell::soif_property::kPrivateString:
            text->clear();
            return true;
        default:
            return false;
    }
}

long CSoifDocumentBase::SetPropertyNumber(long index, long value) {
    // The extended code is reset before the call, so it reflects only what this write sets.
    resultCodeExtended_ = 0;
    CMethodTrace trace(methodTrace_, method_tags::kSetPropertyNumber, index, value);
    return Finish(trace, Guarded(SoifMethod::kSetPropertyNumber, [&] { return WriteNumber(index, value); }));
}

std::string CSoifDocumentBase::GetPropertyString(long index) {
    methodTrace_.Write(method_tags::kGetPropertyString.entry, index);
    std::string text;
    // An index that neither ReadString knows reads as opos::kUnknownStringProperty.
    if (!ReadString(index, &text)) text = opos::kUnknownStringProperty;
    methodTrace_.WriteString(method_tags::kGetPropertyString.exit, text, 0);
    return text;
}

long CSoifDocumentBase::SetPropertyString(long index, const std::string& text) {
    // No trace and no guard are used here, and resultCodeExtended_ is not reset; only resultCode_
    // takes the answer.
    const long answer = WriteString(index, text);
    resultCode_ = answer;
    return answer;
}

long CSoifDocumentBase::OpenService(const std::string& deviceClass, const std::string& deviceName,
                                    IDispatch* poif, long unit, long deviceType) {
    resultCodeExtended_ = 0;
    CMethodTrace trace(methodTrace_, method_tags::kOpenService, deviceName, 2, unit, deviceType);
    // A second open while bound answers OPOS_E_ILLEGAL and leaves the current binding as it is.
    if (opened_) return Finish(trace, OPOS_E_ILLEGAL);
    const long answer = DoOpenService({deviceClass, deviceName, poif, unit, deviceType});
    if (answer == OPOS_SUCCESS) {
        // A new binding starts idle, unclaimed and disabled.
        state_ = opos::kStateIdle;
        freezeEvents_ = 0;
        claimed_ = 0;
        dataEventEnabled_ = 0;
        deviceEnabled_ = 0;
        resultCodeExtended_ = 0;
        opened_ = true;
    }
    return Finish(trace, answer);
}

long CSoifDocumentBase::Close() {
    // Close waits for running back-calls; CloseIfOpened does not.
    return CloseBinding(true);
}

long CSoifDocumentBase::CloseBinding(bool refuseWhileCalling) {
    // A back-call to a service object that answers ends in far less.
    constexpr uint32_t kBackCallEndMs = 1000;
    resultCodeExtended_ = 0;
    CMethodTrace trace(methodTrace_, method_tags::kClose);
    return Finish(trace, Guarded(SoifMethod::kClose, [&] {
                      // If no back-call ends within kBackCallEndMs, the answer is OPOS_E_BUSY,
                      // DoClose is not run and the binding stays open.
                      if (refuseWhileCalling && !WaitForNoBackCall(kBackCallEndMs))
                          return static_cast<long>(OPOS_E_BUSY);
                      const long answer = DoClose();
                      // opened_ clears whatever DoClose answers, so a failed close still ends the
                      // binding.
                      opened_ = false;
                      return answer;
                  }));
}

void CSoifDocumentBase::CloseIfOpened() {
    // Does nothing when not open.
    if (opened_) CloseBinding(false);
}

long CSoifDocumentBase::OpenProfile(const OpenServiceArguments& args, CRegUty* key) {
    static constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";
    // The path is built under HKLM from the device class and name, and the key is opened
    // read-only. For example, class Scanner and name S1 open ...\ServiceOPOS\Scanner\S1. Any
    // answer from Open other than ERROR_SUCCESS becomes OPOS_E_NOEXIST.
    const std::string path = kProfileRoot + args.deviceClass + "\\" + args.deviceName;
    return key->Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) == ERROR_SUCCESS ? OPOS_SUCCESS
                                                                                  : OPOS_E_NOEXIST;
}

long CSoifDocumentBase::Claim() {
    return Serve(SoifMethod::kClaim, method_tags::kClaim, [&] { return DoClaim(); });
}

long CSoifDocumentBase::ReleaseDevice() {
    return Serve(SoifMethod::kRelease, method_tags::kRelease, [&] { return DoRelease(); });
}

long CSoifDocumentBase::CheckHealth(long level) {
    return Serve(SoifMethod::kCheckHealth, method_tags::kCheckHealth, level,
                 [&] { return DoCheckHealth(level); });
}

long CSoifDocumentBase::ClearInput() {
    return Serve(SoifMethod::kClearInput, method_tags::kClearInput, [&] { return DoClearInput(); });
}

long CSoifDocumentBase::ClearOutput() {
    return Serve(SoifMethod::kClearOutput, method_tags::kClearOutput, [&] { return DoClearOutput(); });
}

long CSoifDocumentBase::DirectIO(long command, long* data, BSTR* text) {
    return Serve(SoifMethod::kDirectIO, method_tags::kDirectIO, command,
                 [&] { return DoDirectIO(command, data, text); });
}

long CSoifDocumentBase::LogicalReset() {
    return Serve(SoifMethod::kLogicalReset, method_tags::kLogicalReset, [&] { return DoLogicalReset(); });
}

long CSoifDocumentBase::WritePort(long unit, long count, const VARIANT& bytes, long arg4, long arg5,
                                  long arg6) {
    resultCodeExtended_ = 0;
    std::vector<uint8_t> frame;
    // The bytes are taken before the guarded call, so the entry trace shows the frame even when
    // the write is refused. A failed take answers its error from inside Guarded without calling
    // DoWritePort.
    const long taken = TakeBytes(bytes, count, &frame);
    // The trace head packs the count into the high 16 bits and the unit into the low 16: unit 2
    // with count 5 gives 0x00050002.
    const int32_t head =
        static_cast<int32_t>(static_cast<uint32_t>(count) << 16 | (static_cast<uint32_t>(unit) & 0xFFFF));
    methodTrace_.WriteBytes(method_tags::kWritePort.entry, head, frame.data(), frame.size());
    const long answer = Guarded(SoifMethod::kWritePort, [&] {
        if (taken != OPOS_SUCCESS) return taken;
        return DoWritePort(unit, frame, arg4, arg5, arg6);
    });
    resultCode_ = answer;
    methodTrace_.Write(method_tags::kWritePort.exit, answer, resultCodeExtended_);
    return answer;
}

long CSoifDocumentBase::GetOutputResult(long* kind, long* resultCode, long* extended, long* outputId,
                                        long* value) {
    return Serve(SoifMethod::kGetOutputResult, method_tags::kGetOutputResult, [&] {
        SoifOutputResult taken;
        const long answer = DoGetOutputResult(&taken);
        // A failed DoGetOutputResult hands out default values rather than partial ones.
        if (answer != OPOS_SUCCESS) taken = SoifOutputResult{};
        // The caller may pass a by-value argument for any of them; nothing is written through null.
        if (kind != nullptr) *kind = taken.kind;
        if (resultCode != nullptr) *resultCode = taken.result;
        if (extended != nullptr) *extended = taken.extended;
        if (outputId != nullptr) *outputId = taken.outputId;
        if (value != nullptr) *value = taken.value;
        return answer;
    });
}

long CSoifDocumentBase::SOErrorResponse(long response, long reserved) {
    return Serve(SoifMethod::kSOErrorResponse, method_tags::kSOErrorResponse, response,
                 [&] { return DoSOErrorResponse(response, reserved); });
}

long CSoifDocumentBase::TakeBytes(const VARIANT& bytes, long count, std::vector<uint8_t>* out) {
    out->clear();
    // A negative count, or a variant that yields fewer than `count` bytes, answers OPOS_E_ILLEGAL
    // and leaves *out empty.
    if (count < 0) return OPOS_E_ILLEGAL;
    std::optional<std::vector<uint8_t>> taken = platform::BytesFromVariant(bytes, static_cast<size_t>(count));
    if (!taken || taken->size() < static_cast<size_t>(count)) return OPOS_E_ILLEGAL;
    *out = std::move(*taken);
    return OPOS_SUCCESS;
}
