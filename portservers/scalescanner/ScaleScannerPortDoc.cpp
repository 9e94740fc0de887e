#include "portservers/scalescanner/ScaleScannerPortDoc.h"

#include <new>
#include <string>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "framework/events/core/EventRecord.h"
#include "framework/registry/RegUty.h"
#include "platform/com/Variant.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Strings.h"
#include "portservers/shell/core/PortNames.h"

// {740F4763-235F-11D3-96B8-00400551CE75}, {740F4764-...}, {740F4765-...}
const CLSID CLSID_ScaleScannerPort = {
    0x740F4763, 0x235F, 0x11D3, {0x96, 0xB8, 0x00, 0x40, 0x05, 0x51, 0xCE, 0x75}};
const IID LIBID_ScaleScannerPort = {
    0x740F4764, 0x235F, 0x11D3, {0x96, 0xB8, 0x00, 0x40, 0x05, 0x51, 0xCE, 0x75}};
const IID DIID_ScaleScannerPort = {
    0x740F4765, 0x235F, 0x11D3, {0x96, 0xB8, 0x00, 0x40, 0x05, 0x51, 0xCE, 0x75}};

namespace {

using namespace opos::property;
using namespace portshell::soif_property;

constexpr long kPowerFailed = 107;
constexpr DWORD kModemCts = 0x10;

// The error report of a line condition: 111, extended 0, locus input, response clear.
constexpr int32_t kLineErrorResult = 111;
constexpr int32_t kLocusInput = 2;
constexpr int32_t kResponseClear = 12;

platform::UniqueHandle ManualEvent(const char* name = nullptr) {
    return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, name));
}

}  // namespace

const platform::DispatchTable<CScaleScannerPortDoc>& CScaleScannerPortDoc::Dispatch() {
    using D = CScaleScannerPortDoc;
    static const platform::DispatchTable<D> table(
        CommonDispatch(platform::DispMethod<D>(L"ReadPort", &D::ReadPort)));
    return table;
}

CScaleScannerPortDoc::CScaleScannerPortDoc(CScaleScannerPortServer& server)
    : server_(server), environment_(server.Environment()) {
    // A service object whose process is gone has its binding closed at once, on this thread.
    binding_.SetClientGoneHandler([this] { CloseIfOpened(); });
}

CScaleScannerPortDoc::~CScaleScannerPortDoc() {
    CloseIfOpened();
}

bool CScaleScannerPortDoc::NeedsOpened(portshell::SoifMethod method) const {
    // GetOutputResult answers its five zeros opened or not.
    return method != portshell::SoifMethod::kGetOutputResult && portshell::NeedsOpenedByDefault(method);
}

// --- OpenService and Close

long CScaleScannerPortDoc::DoOpenService(const OpenServiceArguments& args) {
    // Only the scanner and the scale have a delivery thread and a slot for documents; anything else
    // is refused before a thread starts that would never signal ready.
    if (!ssport::IsDocumentUnit(args.unit)) return OPOS_E_ILLEGAL;
    {
        CRegUty key;
        const long opened = OpenProfile(args, &key);
        if (opened != OPOS_SUCCESS) return opened;
        profile_ = ssport::ReadDocumentProfile(key);
    }
    unit_ = args.unit;
    traceName_ = ssport::DocumentTraceName(profile_.port, unit_);
    if (FAILED(binding_.Prepare(args.poif, portshell::kDataDocumentMask, traceName_)))
        return OPOS_E_NOSERVICE;
    powerFail_ = environment_.powerFailEvent();
    initialised_ = ManualEvent();
    if (!initialised_) return OPOS_E_NOSERVICE;
    long result = StartDelivery();
    if (result != OPOS_SUCCESS) return result;
    OpenTrace(traceName_, profile_.traceEnable, profile_.traceTick);

    result = RegisterWithLine();
    if (result == OPOS_SUCCESS) result = line_->Open();
    if (result != OPOS_SUCCESS) {
        Unwind();
        return result;
    }
    // The line's condition means something once it is open: the delivery thread reports it from now.
    lineOpen_ = true;
    WaitForInitialisation();

    const std::string name =
        portshell::BindingEventName(std::string(ssport::UnitCode(unit_)), profile_.port, clientId_ & 0xFFFF);
    {
        std::lock_guard<std::mutex> hold(readLock_);
        outputResult_ = ManualEvent(name.c_str());
        if (outputResult_) ::ResetEvent(outputResult_.Get());
    }
    if (!outputResult_) {
        Unwind();
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

long CScaleScannerPortDoc::StartDelivery() {
    input_.DropAll();
    deliveryThread_ = CreateWorker([this](platform::WorkerThread& self) { DeliveryThread(self); });
    if (deliveryThread_) {
        ResumeWorker(deliveryThread_);
        if (binding_.WaitBound(deliveryThread_->Handle())) return OPOS_SUCCESS;
    }
    Unwind();
    return OPOS_E_NOSERVICE;
}

long CScaleScannerPortDoc::RegisterWithLine() {
    port_ =
        server_.Ports().GetComm(profile_.port, profile_.initString, profile_.traceEnable, profile_.traceTick);
    if (port_ == nullptr) return OPOS_E_FAILURE;
    line_ = &port_->Line();
    const long added = line_->AddClient(unit_, &clientId_, &input_);
    if (added != OPOS_SUCCESS) return added;
    registered_ = true;
    port_->AddDocument();
    ::ResetEvent(initialised_.Get());
    deliveryLine_ = line_;
    return OPOS_SUCCESS;
}

void CScaleScannerPortDoc::WaitForInitialisation() {
    // Only the first document on the port: the unit announces itself once the port is open.
    if (port_->Documents() != 1 || profile_.initialDelayTime <= 0) return;
    platform::WaitForHandle(environment_.Clock(), initialised_.Get(),
                            static_cast<DWORD>(profile_.initialDelayTime));
    ::ResetEvent(initialised_.Get());
}

void CScaleScannerPortDoc::Unwind() {
    // The delivery thread goes first: it uses the line (Reinitialise, AutoDisable) until it ends.
    WaitThreadEnd(deliveryThread_);
    input_.DropAll();
    deliveryLine_ = nullptr;
    lineOpen_ = false;
    if (line_ != nullptr) {
        long remaining = 0;
        if (registered_) {
            line_->RemoveClient(clientId_, &remaining);
            port_->RemoveDocument();
        } else {
            remaining = line_->IsOpen() ? 1 : 0;
        }
        if (remaining == 0) {
            line_->Close();
            server_.Ports().ReleaseComm(port_);
        }
    }
    registered_ = false;
    line_ = nullptr;
    port_ = nullptr;
    ClearReadQueue();
    {
        std::lock_guard<std::mutex> hold(readLock_);
        outputResult_.Reset();
    }
    initialised_.Reset();
    powerFail_.Reset();
    CloseTrace();
}

long CScaleScannerPortDoc::DoClose() {
    if (deviceEnabled_) SetDeviceEnabled(false);
    if (claimed_) DoRelease();
    line_->CancelOutput(clientId_);
    Unwind();
    return OPOS_SUCCESS;
}

// --- Claim, Release, CheckHealth

long CScaleScannerPortDoc::DoClaim() {
    if (claimed_) return OPOS_SUCCESS;
    if (line_->Claim(clientId_) != OPOS_SUCCESS) return OPOS_E_TIMEOUT;
    claimed_ = 1;
    // The remembered ResponseEnabled again; its answer does not change the claim.
    SetResponseEnabled(responseEnabled_ != 0);
    return OPOS_SUCCESS;
}

long CScaleScannerPortDoc::DoRelease() {
    if (!claimed_) return OPOS_E_ILLEGAL;
    line_->Release(clientId_);
    claimed_ = 0;
    return OPOS_SUCCESS;
}

long CScaleScannerPortDoc::DoCheckHealth(long level) {
    if (!claimed_) return OPOS_E_NOTCLAIMED;
    if (!deviceEnabled_) return OPOS_E_DISABLED;
    switch (level) {
        case opos::kHealthInternal: {
            DWORD status = 0;
            line_->GetModemStatus(&status);
            checkHealthText_ =
                (status & kModemCts) != 0 ? "Internal HCheck:Complete" : "Internal HCheck: No CTS";
            return OPOS_SUCCESS;
        }
        case opos::kHealthExternal:
            checkHealthText_ = "External HCheck: Not Supported";
            return OPOS_E_ILLEGAL;
        case opos::kHealthInteractive:
            checkHealthText_ = "Interactive HCheck: Not Supported";
            return OPOS_E_ILLEGAL;
        default:
            return OPOS_E_ILLEGAL;
    }
}

// --- Input and output

long CScaleScannerPortDoc::DoClearInput() {
    // Nothing pending is reported afterwards: this unit's condition and the identification go.
    line_->TakeLineCondition(unit_);
    line_->ClearIdentification();
    input_.Clear(deliveryThread_ ? deliveryThread_->Handle() : nullptr,
                 [this] { return binding_.Window().InBackCall(); });
    return OPOS_SUCCESS;
}

long CScaleScannerPortDoc::DoClearOutput() {
    return line_->CancelOutput(clientId_);
}

long CScaleScannerPortDoc::DoDirectIO(long command, long* data, BSTR* text) {
    if (!ssport::IsSettingCommand(command) || unit_ != ssport::kUnitScanner || data == nullptr) {
        return OPOS_E_ILLEGAL;
    }
    const std::string setting = platform::AnsiFromBstr(text != nullptr ? *text : nullptr);
    if (!ssport::IsSettingCount(*data, setting.size())) return OPOS_E_ILLEGAL;
    if (line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
    // A disabled scanner only remembers the setting; it goes out at the next enable. One the unit
    // refused or did not acknowledge is not remembered.
    const long result = deviceEnabled_ ? line_->SendSetting(clientId_, setting, *data) : OPOS_SUCCESS;
    if (result != OPOS_SUCCESS) return result;
    return line_->RememberSetting(setting, *data);
}

long CScaleScannerPortDoc::DoWritePort(long unit, const std::vector<uint8_t>& bytes, long, long, long) {
    if (!ssport::IsWritePortUnit(unit) || bytes.empty()) return OPOS_E_ILLEGAL;
    // The record goes out under this document's client id whatever unit was given.
    return line_->QueueFrame(clientId_, bytes);
}

long CScaleScannerPortDoc::DoGetOutputResult(SoifOutputResult* out) {
    *out = SoifOutputResult{};
    return OPOS_SUCCESS;
}

long CScaleScannerPortDoc::ReadPort(long unit, long max, VARIANT* bytes, long* result, long* count) {
    return Serve(portshell::SoifMethod::kReadPort, method_tags::kReadPort, [&]() -> long {
        long taken = 0;
        long answer = 0;
        long code = OPOS_SUCCESS;
        if (unit == ssport::kUnitScale) {
            // The caller's array must take `max` bytes: nothing is written past it, and a maximum
            // below 1 would read an answer as a line failure.
            const std::optional<size_t> capacity =
                bytes != nullptr ? platform::ByteArrayCapacity(*bytes) : std::nullopt;
            if (max < 1 || !capacity || *capacity < static_cast<size_t>(max)) {
                code = OPOS_E_ILLEGAL;
            } else {
                std::vector<uint8_t> data;
                ssport::ReadPortAnswer a;
                {
                    std::lock_guard<std::mutex> hold(readLock_);
                    a = readQueue_.Take(max, &data);
                    if (readQueue_.Empty() && outputResult_) ::ResetEvent(outputResult_.Get());
                }
                platform::CopyBytesIntoVariant(*bytes, data.data(), data.size());
                answer = a.result;
                taken = a.count;
            }
        }
        if (result != nullptr) *result = answer;
        if (count != nullptr) *count = taken;
        return code;
    });
}

// --- The delivery thread

void CScaleScannerPortDoc::DeliveryThread(platform::WorkerThread& self) {
    CBackCallBinding::ThreadScope scope(binding_);
    if (!scope.Bound()) return;  // OpenService answers 104 and stops the thread
    const platform::Clock& clock = environment_.Clock();
    const HANDLE handles[] = {self.StopEvent(), input_.InputEvent()};
    for (;;) {
        const DWORD woke =
            platform::WaitForAny(clock, handles, 2, static_cast<DWORD>(profile_.messageInterval));
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED || self.StopRequested()) break;
        if (woke == WAIT_TIMEOUT) {
            // The back-call window's own messages.
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) break;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        CVeltroComm* line = deliveryLine_.load();
        if (line == nullptr) continue;
        // The condition first, on every wake; records wait for the next round.
        if (lineOpen_ && ReportLineCondition(*line)) {
            input_.ResetEventWhenIdle();
            continue;
        }
        std::vector<uint8_t> record;
        switch (input_.Take(&record)) {
            case CScaleScannerInput::Found::kCleared:
                ClearReadQueue();
                input_.AcknowledgeClear();
                break;
            case CScaleScannerInput::Found::kRecord:
                HandleRecord(*line, record);
                break;
            case CScaleScannerInput::Found::kNothing:
                break;
        }
        input_.ResetEventWhenIdle();
    }
    input_.DropAll();
    ClearReadQueue();
}

bool CScaleScannerPortDoc::ReportLineCondition(CVeltroComm& line) {
    const CVeltroComm::LineCondition condition = line.TakeLineCondition(unit_);
    if (!condition.Pending()) return false;
    if (unit_ == ssport::kUnitScanner) {
        SendLineError();
    } else {
        QueueLineError(condition.ctsUp);
    }
    return true;
}

void CScaleScannerPortDoc::HandleRecord(CVeltroComm& line, const std::vector<uint8_t>& record) {
    if (line.IsIdentificationPending()) {
        Reinitialise(line);
        return;
    }
    if (unit_ == ssport::kUnitScanner) {
        // The older back-call form: a failed call is not reported.
        SendPortData(binding_.Window(), traceChannel_, unit_, record.data(),
                     static_cast<int32_t>(record.size()));
        return;
    }
    if (!QueueScaleAnswer(record)) return;
    std::lock_guard<std::recursive_mutex> hold(enableLock_);
    if (deviceEnabled_) SetDeviceEnabled(false);
}

void CScaleScannerPortDoc::Reinitialise(CVeltroComm& line) {
    // The scale document never switches the scanner on; only the scanner reports a failure.
    const bool scanner = unit_ == ssport::kUnitScanner;
    const long result = line.Reinitialise(clientId_, scanner && deviceEnabled_ != 0);
    ::SetEvent(initialised_.Get());
    if (scanner && result != OPOS_SUCCESS) SendLineError();
    line.ClearIdentification();
}

void CScaleScannerPortDoc::SendLineError() {
    CErrorEventRecord record;
    record.value = kLineErrorResult;
    record.extended = 0;
    record.locus = kLocusInput;
    record.response = kResponseClear;
    traceChannel_.Write("EErr", 2, record.value, record.extended);
    binding_.Window().Send(record);
    traceChannel_.Write("eErr", 1, record.response);
}

bool CScaleScannerPortDoc::QueueScaleAnswer(const std::vector<uint8_t>& record) {
    std::lock_guard<std::mutex> hold(readLock_);
    if (readQueue_.PushAnswer(record.data(), record.size()) && outputResult_) ::SetEvent(outputResult_.Get());
    // Read under the read lock, before ReadPort can take the answer: AutoDisable set by an
    // application that has read this answer already applies to the next one only.
    return autoDisable_ != 0;
}

void CScaleScannerPortDoc::QueueLineError(bool ctsUp) {
    std::lock_guard<std::mutex> hold(readLock_);
    if (readQueue_.PushLineError(ctsUp) && outputResult_) ::SetEvent(outputResult_.Get());
}

void CScaleScannerPortDoc::ClearReadQueue() {
    std::lock_guard<std::mutex> hold(readLock_);
    readQueue_.Clear();
    if (outputResult_) ::ResetEvent(outputResult_.Get());
}

// --- Properties

bool CScaleScannerPortDoc::ReadNumber(long index, long* value) {
    // The line's values are read only while the document has its line; otherwise the kept ones.
    switch (index) {
        case kDataCount:
            *value = static_cast<long>(input_.Count());
            return true;
        case kSlotConfiguration:
            if (line_ != nullptr) slotConfiguration_ = line_->GetSlotConfiguration(unit_);
            *value = slotConfiguration_;
            return true;
        case kSlotExists:
            if (line_ != nullptr) slotExists_ = line_->GetSlotExists(unit_) ? 1 : 0;
            *value = slotExists_;
            return true;
        case kLineState:
            if (line_ != nullptr) {
                DWORD status = 0;
                line_->GetModemStatus(&status);
                lineState_ = static_cast<long>(status);
            }
            *value = lineState_;
            return true;
        case ssport::kClassValue:
            *value = classValue_;
            return true;
        case ssport::kFixedClassValue:
            *value = 0;
            return true;
        default:
            return ReadCommonNumber(index, value);
    }
}

long CScaleScannerPortDoc::WriteOwnNumber(long index, long value) {
    if (index != ssport::kClassValue) return OPOS_E_ILLEGAL;
    classValue_ = value != 0;
    return OPOS_SUCCESS;
}

bool CScaleScannerPortDoc::ReadString(long index, std::string* text) {
    if (index == ssport::kClassString1 || index == ssport::kClassString2) {
        text->clear();
        return true;
    }
    return CSoifDocumentBase::ReadString(index, text);
}

long CScaleScannerPortDoc::SetDeviceEnabled(bool enable) {
    std::lock_guard<std::recursive_mutex> hold(enableLock_);
    if (enable == (deviceEnabled_ != 0)) return OPOS_SUCCESS;
    if (enable && !line_->GetSlotExists(unit_)) return OPOS_E_NOHARDWARE;
    // Power recovery before the enable or disable goes out: after a power failure the unit is asked
    // to identify itself, which re-initialises it.
    if (line_->IsPowerFailed() != 0) {
        line_->SetPowerState(kPowerFailed);
        line_->ClearInitialised();
        line_->PurgePort();
    } else if (line_->GetPowerState() == kPowerFailed) {
        line_->PurgePort();
        line_->SetPowerState(0);
        line_->ClearInitialised();
        line_->RequestIdentification(clientId_);
    }
    const long result = line_->SetDeviceEnabled(clientId_, enable);
    deviceEnabled_ = enable && result == OPOS_SUCCESS;
    binding_.Window().SetDeliverySwitch(deviceEnabled_ != 0);
    return result;
}

long CScaleScannerPortDoc::SetResponseEnabled(bool enable) {
    if (enable && (line_->WaitReady() == 0 || !line_->GetSlotExists(unit_))) return OPOS_E_NOHARDWARE;
    responseEnabled_ = enable ? 1 : 0;
    return OPOS_SUCCESS;
}
