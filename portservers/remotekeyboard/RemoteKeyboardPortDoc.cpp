/*
 * Serves one device of a remote keyboard line to its service object, as one document of the port
 * server. OpenService reads the profile, binds the callback object on a delivery thread it starts,
 * then registers the document's input queue with the shared line; Claim, Release, enabling and
 * DirectIO go to the line under the document's client id. Frames from the line come back through
 * the input queue to the delivery thread, which joins MSR tracks and hands data out through the
 * back-call window. On the tone unit, Sound requests queued on the line return through the same
 * queue into completed_, which GetOutputResult drains; failed asynchronous ones wait in errors_
 * for SOErrorResponse. The delivery thread must end before the line is released and before the
 * tone lists are emptied.
 */
#include "portservers/remotekeyboard/RemoteKeyboardPortDoc.h"

#include <new>
#include <string>
#include <utility>

#include "framework/conversion/BinaryConversionBstr.h"
#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/ClockWait.h"
#include "portservers/remotekeyboard/core/EventTexts.h"
#include "portservers/shell/core/PortNames.h"

// {25680AA1-DE80-11D0-8FB8-0020AFA49D5A}, {25680AA2-...}, {25680AA3-...}
const CLSID CLSID_RemoteKeyboardPort = {
    0x25680AA1, 0xDE80, 0x11D0, {0x8F, 0xB8, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};
const IID LIBID_RemoteKeyboardPort = {
    0x25680AA2, 0xDE80, 0x11D0, {0x8F, 0xB8, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};
const IID DIID_RemoteKeyboardPort = {
    0x25680AA3, 0xDE80, 0x11D0, {0x8F, 0xB8, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};

namespace {

using namespace opos::property;
using namespace portshell::soif_property;
namespace prop = rkbd::prop;

// The unit code in the name of the tone document's output-result event; the port and the low 16
// bits of the client id complete the name.
constexpr char kToneEventUnitCode[] = "Buzzer";
// Slept through the environment's clock, not directly, at the start of a non-tone Release, before
// its output is cleared.
constexpr uint32_t kReleasePauseMs = 50;  // lets the unit finish what it was sending

}  // namespace

// The table is built once, on the first call: the common entries with ReadPort, then Sound and
// SoundImmediate as the document's own methods.
const platform::DispatchTable<CRemoteKeyboardPortDoc>& CRemoteKeyboardPortDoc::Dispatch() {
    using D = CRemoteKeyboardPortDoc;
    static const platform::DispatchTable<D> table(
        CommonDispatch(platform::DispMethod<D>(soif::NameOf(soif::Method::kReadPort), &D::ReadPort)),
        {platform::DispMethod<D>(soif::NameOf(soif::Method::kSound), &D::Sound),
         platform::DispMethod<D>(soif::NameOf(soif::Method::kSoundImmediate), &D::SoundImmediate)});
    return table;
}

// server_ is kept for its port table: GetComm at open and ReleaseComm when the last client of a
// port goes.
CRemoteKeyboardPortDoc::CRemoteKeyboardPortDoc(CRemoteKeyboardPortServer& server)
    : server_(server), environment_(server.Environment()) {
    // A service object whose process is gone has its binding closed at once, on this thread.
    binding_.SetClientGoneHandler([this] { CloseIfOpened(); });
}

// Goes through the same close path as an explicit Close, so a document let go while still open
// still stops its thread and leaves the line.
CRemoteKeyboardPortDoc::~CRemoteKeyboardPortDoc() {
    CloseIfOpened();
}

// --- OpenService and Close

long CRemoteKeyboardPortDoc::DoOpenService(const OpenServiceArguments& args) {
    // A unit outside 1..6 would index the unit tables and is never a device of the line.
    if (!rkbd::IsDocumentUnit(args.unit)) return OPOS_E_ILLEGAL;
    {
        // The braces end the registry key's lifetime as soon as the profile is read; a key that
        // cannot be opened is reported as no such device.
        CRegUty key;
        if (OpenProfile(args, &key) != OPOS_SUCCESS) return OPOS_E_NOEXIST;
        profile_ = rkbd::ReadDocumentProfile(key, args.unit);
    }
    // The trace name joins the profile's port and the unit, so two documents on one port trace
    // apart.
    unit_ = args.unit;
    traceName_ = rkbd::DocumentTraceName(profile_.port, unit_);

    // A callback object that lacks a name the document calls cannot be bound: the service object
    // would open and then never receive a frame.
    const long mask = unit_ == rkbd::kBuzzer ? portshell::kOutputDocumentMask : portshell::kDataDocumentMask;
    // The tone's application is looked for while its tones play (LookForToneClient).
    if (FAILED(binding_.Prepare(args.poif, mask, traceName_, unit_ == rkbd::kBuzzer)))
        return OPOS_E_NOSERVICE;
    // Taken from the ANSI code page once per open; it picks the language of the insertion strings
    // and of every event log entry written later.
    japanese_ = rkbd::IsJapaneseCodePage(::GetACP());
    insertions_ = rkbd::DocumentInsertionStrings(profile_.port, args.deviceName, unit_, japanese_);
    // An environment may supply its own writer factory; without one a Win32 event log writer under
    // kEventSource is made.
    eventLog_ = environment_.eventLog ? environment_.eventLog(nullptr, kEventSource)
                                      : std::make_unique<platform::Win32EventLogWriter>(kEventSource);
    powerFail_ = environment_.powerFailEvent();
    // StartDelivery has already unwound when it fails, so its result is returned as it stands.
    long result = StartDelivery();
    if (result != OPOS_SUCCESS) return result;
    OpenTrace(traceName_, profile_.traceEnable, profile_.traceTick);

    // The line is opened with the profile's inter-command delay only once the client is
    // registered.
    result = RegisterWithLine(args);
    if (result == OPOS_SUCCESS) result = line_->Open(profile_.interCommandDelay);
    // For the tone document only: tone settings return to their defaults and the output-result
    // event is made manual-reset, because DoGetOutputResult resets it only once completed_ is
    // empty. Example: client id 0x00030002 gives index 2 in the event's name.
    if (result == OPOS_SUCCESS && unit_ == rkbd::kBuzzer) {
        tone_ = rkbd::ToneSettings{};
        const std::string name =
            portshell::BindingEventName(kToneEventUnitCode, profile_.port, clientId_ & 0xFFFF);
        outputResult_.Reset(::CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
        if (!outputResult_) result = OPOS_E_FAILURE;
    }
    // Every failure past StartDelivery unwinds in full: the thread stops, the client leaves the
    // line and the line closes if no other document holds it.
    if (result != OPOS_SUCCESS) {
        Unwind();
        return result;
    }

    // Per-open touch state starts empty. watchTones_ is set last, so the delivery thread starts
    // looking for the tone client only after the open has fully succeeded.
    definedAreaMask_ = 0;
    enabledAreaMask_ = 0;
    touchAreas_ = rkbd::TouchAreaTable{};
    watchTones_ = unit_ == rkbd::kBuzzer;
    return OPOS_SUCCESS;
}

// Leftovers of a previous open are dropped first. The worker is resumed after it is created, and
// WaitBound is given its handle so it can stop waiting when the thread ends without binding
// (DeliveryThread returns at once then).
long CRemoteKeyboardPortDoc::StartDelivery() {
    input_.DropAll();
    deliveryThread_ = CreateWorker([this](platform::WorkerThread& self) { DeliveryThread(self); });
    if (deliveryThread_) {
        ResumeWorker(deliveryThread_);
        if (binding_.WaitBound(deliveryThread_->Handle())) return OPOS_SUCCESS;
    }
    Unwind();
    return OPOS_E_NOSERVICE;
}

// The port comes from the server's shared table, so documents naming the same port share one line.
// AddClient fills clientId_ and makes input_ the sink for this client's frames and tones.
long CRemoteKeyboardPortDoc::RegisterWithLine(const OpenServiceArguments& args) {
    port_ =
        server_.Ports().GetComm(profile_.port, profile_.initString, profile_.traceEnable, profile_.traceTick);
    if (port_ == nullptr) return OPOS_E_FAILURE;
    line_ = &port_->Line();
    const long added = line_->AddClient(unit_, &clientId_, &input_);
    if (added != OPOS_SUCCESS) return added;
    // Set only after AddClient succeeded: Unwind calls RemoveClient only then.
    registered_ = true;
    // The line's unit type is written only when the preset for the device type and model differs
    // from it.
    const long type = rkbd::PresetUnitType(line_->GetUnitType(), args.deviceType, profile_.model);
    if (type != line_->GetUnitType()) line_->SetUnitType(type);
    return OPOS_SUCCESS;
}

// Leaves line_, port_ and registered_ cleared, whatever stage the open had reached.
void CRemoteKeyboardPortDoc::Unwind() {
    // The delivery thread goes first: it uses the line (AutoDisable, the unit type) until it ends.
    watchTones_ = false;
    StopDelivery();
    if (line_ != nullptr) {
        // remaining counts the line's other clients. Example: two documents on one port; the first
        // to go leaves remaining at 1 and the line stays open for the other.
        long remaining = 0;
        if (registered_) {
            line_->RemoveClient(clientId_, &remaining);
        } else {
            // Not registered: the line is still the table's unopened entry unless other documents
            // opened it.
            remaining = line_->IsOpen() ? 1 : 0;
        }
        // Only the last client closes the line and gives the port back to the table.
        if (remaining == 0) {
            line_->Close();
            server_.Ports().ReleaseComm(port_);
        }
    }
    registered_ = false;
    line_ = nullptr;
    port_ = nullptr;
    // The open's resources go in reverse: output-result event, power-fail handle, event log,
    // insertion strings, trace.
    outputResult_.Reset();
    powerFail_.Reset();
    eventLog_.reset();
    insertions_.clear();
    CloseTrace();
}

// The thread drops its queue as it ends; the second DropAll also covers a thread that was never
// created and anything appended after the thread's own drop.
void CRemoteKeyboardPortDoc::StopDelivery() {
    WaitThreadEnd(deliveryThread_);
    input_.DropAll();
}

// The order is fixed: the tone device is disabled, output cancelled, the claim released, the
// thread stopped and the line left, and only then the tone lists emptied.
long CRemoteKeyboardPortDoc::DoClose() {
    // Release does not disable the tone document, so Close does it here.
    if (unit_ == rkbd::kBuzzer && deviceEnabled_) SetDeviceEnabled(false);
    // The document's queued frames go first: the switch-off that Release queues must reach the unit.
    line_->CancelOutput(clientId_);
    if (claimed_) DoRelease();
    // The delivery thread stops before the lists go: it takes the completed lock to hand a request
    // over, so holding that lock while waiting for it could wait for ever.
    Unwind();
    DeleteToneLists();
    return OPOS_SUCCESS;
}

// The only place that holds both tone locks, taken completed first, then errors. Every other user
// takes one lock at a time.
void CRemoteKeyboardPortDoc::DeleteToneLists() {
    std::lock_guard<std::mutex> completed(completedLock_);
    std::lock_guard<std::mutex> errors(errorLock_);
    completed_.clear();
    errors_.clear();
}

// --- Claim, Release, CheckHealth

long CRemoteKeyboardPortDoc::DoClaim() {
    // A second Claim is a no-op; any refusal by the line is reported as a timeout.
    if (claimed_) return OPOS_SUCCESS;
    if (line_->Claim(clientId_) != OPOS_SUCCESS) return OPOS_E_TIMEOUT;
    claimed_ = 1;
    // The device takes the remembered settings again; their answers do not change the claim.
    SetResponseEnabled(responseEnabled_ != 0);
    // claimed_ is already set, so SetTracksToRead sends the tracks instead of only storing them.
    if (unit_ == rkbd::kMsr) SetTracksToRead(tracksToRead_);
    // The touch areas are restored only for a keyboard on a type-16 unit. Copies are passed, so
    // whatever the line writes back through the pointers leaves the document's own mask and table
    // as they were.
    if (unit_ == rkbd::kKeyboard && line_->GetUnitType() == static_cast<long>(rkbd::kUnitType16)) {
        long mask = definedAreaMask_;
        rkbd::TouchAreaTable table = touchAreas_;
        line_->AccessTouchEntries(false, &mask, &table);
        line_->SendTouchEntries(definedAreaMask_);
    }
    return OPOS_SUCCESS;
}

// Release on the tone document only leaves the line: its queued tones and enabled state stay until
// Close. For other devices output is cleared before the device is disabled and input after, so
// frames that arrive during the disable are dropped as well.
long CRemoteKeyboardPortDoc::DoRelease() {
    if (!claimed_) return OPOS_E_ILLEGAL;
    if (unit_ != rkbd::kBuzzer) {
        environment_.Clock().Sleep(kReleasePauseMs);
        DoClearOutput();
        if (deviceEnabled_) SetDeviceEnabled(false);
        DoClearInput();
    }
    line_->Release(clientId_);
    claimed_ = 0;
    return OPOS_SUCCESS;
}

// Checked in this order, so a closed document reports closed before not claimed, and not claimed
// before disabled.
long CRemoteKeyboardPortDoc::CheckState() const {
    if (!IsOpened()) return OPOS_E_CLOSED;
    if (!claimed_) return OPOS_E_NOTCLAIMED;
    if (!deviceEnabled_) return OPOS_E_DISABLED;
    return OPOS_SUCCESS;
}

// Once the state checks pass, every level ends with OPOS_E_ILLEGAL. The three known levels set the
// health text; any other level leaves the previous text.
long CRemoteKeyboardPortDoc::DoCheckHealth(long level) {
    const long state = CheckState();
    if (state != OPOS_SUCCESS) return state;
    switch (level) {
        case opos::kHealthInternal:
            checkHealthText_ = "Internal HCheck: Not Supported";
            break;
        case opos::kHealthExternal:
            checkHealthText_ = "External HCheck: Not Supported";
            break;
        case opos::kHealthInteractive:
            checkHealthText_ = "Interactive HCheck: Not Supported";
            break;
        default:
            break;
    }
    return OPOS_E_ILLEGAL;
}

// --- Input and output

long CRemoteKeyboardPortDoc::DoClearInput() {
    // With no thread a null handle is passed and Clear does not watch for a thread's end. The
    // callback lets Clear stop waiting while the thread is inside a back-call, and the clear
    // request is then left for the thread.
    input_.Clear(deliveryThread_ ? deliveryThread_->Handle() : nullptr,
                 [this] { return binding_.Window().InBackCall(); });
    return OPOS_SUCCESS;
}

// For the tone document the asynchronous failures still in completed_ and every failure awaiting
// an answer are dropped, then a clear marker is queued behind the requests already on the line.
long CRemoteKeyboardPortDoc::DoClearOutput() {
    if (unit_ == rkbd::kBuzzer) {
        {
            std::lock_guard<std::mutex> hold(completedLock_);
            // Walks backwards; erase returns the entry after the erased one, and the next --it
            // steps back from there. Example: [A sync, B async failed, C async ok]: C is kept, B
            // is erased leaving it on C, then A is kept and the walk stops at begin.
            for (auto it = completed_.end(); it != completed_.begin();) {
                --it;
                if (((*it)->kind & rkbd::kToneAsync) != 0 && (*it)->result != 0) it = completed_.erase(it);
            }
        }
        {
            // With errors_ empty, a later SOErrorResponse finds no entry and only resumes the tone
            // queue.
            std::lock_guard<std::mutex> hold(errorLock_);
            errors_.clear();
        }
        // The clear marker completes every request queued before it with 111/300, so that a caller
        // waiting for one hears of it; dropping them unreported here as well could remove the marker
        // before the output thread sees it.
        std::unique_ptr<rkbd::CToneCtrl> marker = NewToneRequest();
        if (!marker) return OPOS_E_FAILURE;
        marker->kind = rkbd::kToneClear;
        line_->QueueTone(std::move(marker), rkbd::kToneClear, -1);
        return OPOS_SUCCESS;
    }
    // The keyboard and the MSR keep their queued frames; the other devices' are dropped.
    if (unit_ != rkbd::kKeyboard && unit_ != rkbd::kMsr) line_->CancelOutput(clientId_);
    return OPOS_SUCCESS;
}

// PlanDirectIO decides, from the command and the document's state, whether the command is refused,
// whether it is sent, and whether the line must be ready first. The default branch reads *data, so
// it relies on the plan refusing data-taking commands when hasData is false.
long CRemoteKeyboardPortDoc::DoDirectIO(long command, long* data, BSTR* text) {
    rkbd::DirectIOContext context;
    context.unit = unit_;
    context.hasData = data != nullptr;
    context.touchPanel = line_->IsTouchPanelConfigured();
    context.claimed = claimed_ != 0;
    context.keyClickOn = keyClickOn_ != 0;
    const rkbd::DirectIOPlan plan = rkbd::PlanDirectIO(command, context);
    if (plan.refusal != OPOS_SUCCESS) return plan.refusal;
    switch (static_cast<rkbd::DirectIOCommand>(command)) {
        case rkbd::DirectIOCommand::kResetUnit:
            return line_->SendReset();
        case rkbd::DirectIOCommand::kKeyPosition:
            // WaitReady answering 0 means the unit is not ready, reported as no hardware.
            if (line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
            return line_->RequestKeyPosition();
        default:
            return DoKeyboardCommand(command, *data, plan, text);
    }
}

long CRemoteKeyboardPortDoc::DoKeyboardCommand(long command, long data, const rkbd::DirectIOPlan& plan,
                                               BSTR* text) {
    using Command = rkbd::DirectIOCommand;
    const Command which = static_cast<Command>(command);
    // The BSTR is read as nibble text. A null text or a failed conversion gives empty records,
    // which Add refuses and Replace treats as clearing the areas.
    if (which == Command::kAddTouchAreas || which == Command::kReplaceTouchAreas) {
        const std::optional<std::vector<uint8_t>> bytes = BstrToBytes(
            CBinaryConversion(), text != nullptr ? *text : nullptr, CBinaryConversion::kModeNibble);
        const rkbd::TouchRecords records =
            bytes ? rkbd::ReadTouchRecords(bytes->data(), bytes->size()) : rkbd::TouchRecords{};
        return which == Command::kAddTouchAreas ? AddTouchAreas(data, records, plan)
                                                : ReplaceTouchAreas(data, records);
    }
    // The value is stored first: a command the line cannot take now still leaves the setting.
    switch (which) {
        case Command::kKeyClick:
            keyClickOn_ = data != 0 ? 1 : 0;
            break;
        case Command::kKeyClickFrequency:
            keyClickHz_ = data;
            break;
        case Command::kTouchClick:
            touchClickHz_ = data;
            break;
        case Command::kEnabledTouchAreas:
            enabledAreaMask_ = data;
            break;
        default:
            break;
    }
    // A command the plan does not send has still stored its value above, so Claim or enabling can
    // apply it later.
    if (!plan.sends) return OPOS_SUCCESS;
    if (plan.waitReady && line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
    switch (which) {
        case Command::kKeyClick:
        case Command::kKeyClickFrequency:
            return SendKeyClick();
        case Command::kTypematicEnable:
            return line_->SetTypematicEnable(data != 0);
        case Command::kTypematicTiming:
            return line_->SetTypematic(rkbd::TypematicRateOf(data), rkbd::TypematicDelayOf(data));
        case Command::kTouchClick:
            return line_->SetTouchClick(data);
        case Command::kEnabledTouchAreas:
            return line_->SelectTouchEntries(data);
        default:
            return OPOS_E_ILLEGAL;
    }
}

// KeyClickSent decides from the setting, the unit type and the enabled state whether "on" is sent;
// the frequency goes with it either way.
long CRemoteKeyboardPortDoc::SendKeyClick() {
    const bool on = rkbd::KeyClickSent(keyClickOn_ != 0, static_cast<uint32_t>(line_->GetUnitType()),
                                       deviceEnabled_ != 0);
    return line_->SetKeyClick(on, keyClickHz_);
}

// Areas are recorded even when nothing is sent, so a later Claim on a type-16 unit can restore
// them. Example: defined 0x03, mask 0x04 gives 0x07.
long CRemoteKeyboardPortDoc::AddTouchAreas(long mask, const rkbd::TouchRecords& records,
                                           const rkbd::DirectIOPlan& plan) {
    if (records.count == 0) return OPOS_E_FAILURE;
    definedAreaMask_ |= mask;
    rkbd::PlaceTouchRecords(records, &touchAreas_);
    if (!plan.sends) return OPOS_SUCCESS;
    if (line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
    return line_->LoadTouchEntries(mask, static_cast<long>(records.count), records.bytes.data());
}

// The table is emptied first. With no records, a mask with any of its low 8 bits set is refused
// (0x01 is refused, 0x100 is accepted). With records, the table goes to the line at once through
// copies, without the ready wait that Add uses.
long CRemoteKeyboardPortDoc::ReplaceTouchAreas(long mask, const rkbd::TouchRecords& records) {
    touchAreas_ = rkbd::TouchAreaTable{};
    if (records.count == 0) {
        if ((mask & 0xFF) != 0) return OPOS_E_FAILURE;
        definedAreaMask_ = mask;
        return OPOS_SUCCESS;
    }
    definedAreaMask_ = mask;
    rkbd::PlaceTouchRecords(records, &touchAreas_);
    long defined = definedAreaMask_;
    rkbd::TouchAreaTable table = touchAreas_;
    return line_->AccessTouchEntries(false, &defined, &table);
}

long CRemoteKeyboardPortDoc::DoLogicalReset() {
    return line_->ResetDevice(clientId_);
}

// The range check spans kUnit through kMainDisplay; an empty frame is refused as well.
long CRemoteKeyboardPortDoc::DoWritePort(long unit, const std::vector<uint8_t>& bytes, long, long, long) {
    // The unit argument is only range-checked: the frame goes to the document's own device.
    if (unit < rkbd::kUnit || unit > rkbd::kMainDisplay || bytes.empty()) return OPOS_E_ILLEGAL;
    // Queued under the client id, so the line addresses the document's own device.
    return line_->QueueFrame(clientId_, bytes);
}

long CRemoteKeyboardPortDoc::ReadPort(long unit, long count, VARIANT* bytes, long* result, long* length,
                                      long* reserved) {
    return Serve(portshell::SoifMethod::kReadPort, method_tags::kReadPort, [&] {
        // The unit's frames reach the service object through its callback object; nothing is read here.
        if (result != nullptr) *result = 0;
        if (length != nullptr) *length = 0;
        return OPOS_SUCCESS;
    });
}

// interSoundWait must not be negative and cycles not below -1; -1 plays without end and is
// accepted only in asynchronous mode. Example: cycles -1 with asyncMode 0 is refused.
long CRemoteKeyboardPortDoc::Sound(long cycles, long interSoundWait, long outputId, long value) {
    return Serve(portshell::SoifMethod::kSound, method_tags::kSound, [&]() -> long {
        const bool async = tone_.asyncMode != 0;
        if (interSoundWait < 0 || cycles < -1 || (cycles == -1 && !async)) return OPOS_E_ILLEGAL;
        return QueueToneRequest(async ? rkbd::kToneAsync : rkbd::kToneSync, cycles, interSoundWait, outputId,
                                value);
    });
}

// One cycle with no wait and output id 0; QueueToneRequest forces it synchronous.
long CRemoteKeyboardPortDoc::SoundImmediate(long value) {
    return Serve(portshell::SoifMethod::kSoundImmediate, method_tags::kSoundImmediate,
                 [&] { return QueueToneRequest(rkbd::kToneImmediate, 1, 0, 0, value); });
}

// Returns null when there is no memory. Each request copies the tone settings at queue time, so a
// later property change does not reach requests already queued; clientIndex uses the same low 16
// bits as the event name.
std::unique_ptr<rkbd::CToneCtrl> CRemoteKeyboardPortDoc::NewToneRequest() const {
    std::unique_ptr<rkbd::CToneCtrl> request(new (std::nothrow) rkbd::CToneCtrl());
    if (!request) return request;
    request->clientId = clientId_;
    request->device = unit_;
    request->clientIndex = clientId_ & 0xFFFF;
    request->async = tone_.asyncMode;
    request->tone1Pitch = tone_.tone1Pitch;
    request->tone1Volume = tone_.tone1Volume;
    request->tone1Duration = tone_.tone1Duration;
    request->interToneWait = tone_.interToneWait;
    request->tone2Pitch = tone_.tone2Pitch;
    request->tone2Volume = tone_.tone2Volume;
    request->tone2Duration = tone_.tone2Duration;
    return request;
}

// ComputeTimes runs after the counts and kind are set, and a request whose tones would not sound
// is refused before it reaches the line.
long CRemoteKeyboardPortDoc::QueueToneRequest(long kind, long cycles, long interSoundWait, long outputId,
                                              long value) {
    // Only the tone document's requests come back to it: any other would never complete.
    if (unit_ != rkbd::kBuzzer) return OPOS_E_ILLEGAL;
    std::unique_ptr<rkbd::CToneCtrl> request = NewToneRequest();
    if (!request) return OPOS_E_FAILURE;
    request->numberOfCycles = cycles;
    request->interSoundWait = interSoundWait;
    request->kind = kind;
    request->outputId = outputId;
    request->value = value;
    if (kind == rkbd::kToneImmediate) request->async = 0;
    request->ComputeTimes();
    if (!request->Sounds()) return OPOS_E_ILLEGAL;  // nothing would sound
    return line_->QueueTone(std::move(request), kind, -1);
}

// Takes the oldest completed request. The event is reset under completedLock_, which DeliverTone
// holds while it pushes and sets the event, so a result that arrives in between cannot be left
// without a set.
long CRemoteKeyboardPortDoc::DoGetOutputResult(SoifOutputResult* out) {
    std::unique_ptr<rkbd::CToneCtrl> taken;
    {
        std::lock_guard<std::mutex> hold(completedLock_);
        if (!completed_.empty()) {
            taken = std::move(completed_.front());
            completed_.pop_front();
        }
        if (unit_ == rkbd::kBuzzer && completed_.empty() && outputResult_) ::ResetEvent(outputResult_.Get());
    }
    if (!taken) return portshell::kNoOutputResult;
    out->kind = taken->kind;
    out->result = taken->result;
    out->extended = taken->extended;
    out->outputId = taken->outputId;
    out->value = taken->value;
    // A request cancelled by the line (failure with kToneCancelledExtended) is reported but never
    // kept for an error answer.
    const bool cancelled = taken->result == OPOS_E_FAILURE && taken->extended == rkbd::kToneCancelledExtended;
    if (taken->result != OPOS_SUCCESS && (taken->kind & rkbd::kToneAsync) != 0 && !cancelled) {
        // A failed asynchronous request waits for the service object's answer.
        std::lock_guard<std::mutex> hold(errorLock_);
        errors_.push_back(std::move(taken));
    }
    return OPOS_SUCCESS;
}

// Takes the oldest failure waiting for an answer. Response 12, or no such entry, drops it and
// resumes the line's tone queue; on a non-tone document any other answer drops the entry.
long CRemoteKeyboardPortDoc::DoSOErrorResponse(long response, long reserved) {
    constexpr long kErrorResponseClear = 12;
    std::unique_ptr<rkbd::CToneCtrl> entry;
    {
        std::lock_guard<std::mutex> hold(errorLock_);
        if (!errors_.empty()) {
            entry = std::move(errors_.front());
            errors_.pop_front();
        }
    }
    if (response == kErrorResponseClear || !entry) {
        entry.reset();
        return line_->ResumeTone();
    }
    if (unit_ != rkbd::kBuzzer) return OPOS_SUCCESS;
    // Retry: at the head of the tone queue when the line can play it now; otherwise the same failure
    // is handed to the service object again.
    if (line_->IsPowerFailed() == OPOS_SUCCESS && !line_->IsLineBlocked()) {
        const long kind = entry->kind;
        return line_->QueueTone(std::move(entry), kind, 0);
    }
    input_.PutBackTone(std::move(entry));
    return OPOS_SUCCESS;
}

// --- Properties

bool CRemoteKeyboardPortDoc::ReadNumber(long index, long* value) {
    // Common properties come first. The line-backed values refresh their cached copies while line_
    // is set, so after close the last values read are still returned. Any other index is tried as
    // a tone setting; false means the index is unknown.
    if (ReadCommonNumber(index, value)) return true;
    switch (index) {
        // The line's values are read only while the document has its line; otherwise the copies.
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
                if (line_->GetModemStatus(&status) == OPOS_SUCCESS) lineState_ = static_cast<long>(status);
            }
            *value = lineState_;
            return true;
        case prop::kKeyPosition:
            if (line_ != nullptr) keyPosition_ = line_->GetKeyPosition();
            *value = keyPosition_;
            return true;
        case prop::kTracksToRead:
            *value = tracksToRead_;
            return true;
        default: {
            const std::optional<int32_t> tone = tone_.Get(index);
            if (tone) *value = *tone;
            return tone.has_value();
        }
    }
}

// Indexes other than TracksToRead go to the tone settings; one they reject is illegal.
long CRemoteKeyboardPortDoc::WriteOwnNumber(long index, long value) {
    if (index == prop::kTracksToRead) return SetTracksToRead(value);
    return tone_.Set(index, value) ? OPOS_SUCCESS : OPOS_E_ILLEGAL;
}

// Called from the main thread and, through ApplyAutoDisable, from the delivery thread; the lock
// serializes them and is recursive so the same thread may enter again. deviceEnabled_ becomes true
// only when both asked for and accepted by the line, and disabling clears it even when the line
// fails. The delivery switch follows the flag.
long CRemoteKeyboardPortDoc::SetDeviceEnabled(bool enable) {
    std::lock_guard<std::recursive_mutex> hold(enableLock_);
    if (enable == (deviceEnabled_ != 0)) return OPOS_SUCCESS;
    if (enable && (line_->WaitReady() == 0 || !line_->GetSlotExists(unit_))) return OPOS_E_NOHARDWARE;
    const long result = line_->SetDeviceEnabled(clientId_, enable);
    deviceEnabled_ = enable && result == OPOS_SUCCESS;
    binding_.Window().SetDeliverySwitch(deviceEnabled_ != 0);
    // A type-12 keyboard clicks only while enabled.
    if (unit_ == rkbd::kKeyboard && line_->GetUnitType() == static_cast<long>(rkbd::kUnitType12))
        SendKeyClick();
    return result;
}

// As with enabling: the flag is kept only when the line accepted the mode.
long CRemoteKeyboardPortDoc::SetResponseEnabled(bool enable) {
    if (enable && (line_->WaitReady() == 0 || !line_->GetSlotExists(unit_))) return OPOS_E_NOHARDWARE;
    const long result = line_->SetResponseMode(clientId_, enable);
    responseEnabled_ = enable && result == OPOS_SUCCESS;
    return result;
}

// The value is stored before any check of the claim, so an unclaimed document keeps it for Claim.
// A type-128 unit is given the raw tracks and its answer is ignored; other units get them mapped
// through the MSR configuration.
long CRemoteKeyboardPortDoc::SetTracksToRead(long tracks) {
    if (unit_ != rkbd::kMsr) return OPOS_E_ILLEGAL;
    tracksToRead_ = tracks;
    if (!claimed_) return ResultCode();  // sent at Claim
    if (line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
    if (line_->GetUnitType() == static_cast<long>(rkbd::kUnitType128)) {
        line_->SetMsrTracks(tracks);  // kept by the line only
        return OPOS_SUCCESS;
    }
    return line_->SetMsrTracks(rkbd::TracksForReader(tracks, line_->GetMsrConfiguration()));
}

// --- The delivery thread

void CRemoteKeyboardPortDoc::DeliveryThread(platform::WorkerThread& self) {
    // The callback is bound on this thread for its lifetime. The stop event sits at index 0, so
    // WAIT_OBJECT_0 means stop; the timeout is the inter-track timeout while MSR tracks are being
    // joined, otherwise the message interval.
    CBackCallBinding::ThreadScope scope(binding_);
    if (!scope.Bound()) return;  // OpenService answers 104 and stops the thread
    const platform::Clock& clock = environment_.Clock();
    rkbd::MsrTrackJoiner joiner;
    bool tonesEnded = false;
    const HANDLE handles[] = {self.StopEvent(), input_.InputEvent()};
    for (;;) {
        const bool collecting = unit_ == rkbd::kMsr && joiner.Collecting();
        const DWORD timeout =
            static_cast<DWORD>(collecting ? profile_.interTrackTimeout : profile_.messageInterval);
        const DWORD woke = platform::WaitForAny(clock, handles, 2, timeout);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED || self.StopRequested()) break;
        // Once the gone client's tones are ended, tonesEnded stays true and neither the look nor
        // the ending runs again.
        if (unit_ == rkbd::kBuzzer && !tonesEnded) tonesEnded = EndTonesOfGoneClient(scope);
        // A timeout while tracks are being joined delivers the partial set as it stands; otherwise
        // it looks for the tone client and pumps the window's messages. WM_QUIT ends only the
        // pump, not the loop.
        if (woke == WAIT_TIMEOUT) {
            if (collecting) {
                DeliverPOData(*joiner.Flush());
                ApplyAutoDisable();
            } else {
                if (unit_ == rkbd::kBuzzer && !tonesEnded) LookForToneClient(scope);
                // The back-call window's own messages.
                MSG message;
                while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    if (message.message == WM_QUIT) break;
                    ::TranslateMessage(&message);
                    ::DispatchMessageW(&message);
                }
            }
            continue;
        }
        std::vector<uint8_t> frame;
        std::unique_ptr<rkbd::CToneCtrl> tone;
        // Tone records are taken only on the tone document; a null pointer keeps Take to frames
        // and clear requests.
        switch (input_.Take(&frame, unit_ == rkbd::kBuzzer ? &tone : nullptr)) {
            case CRKbdInputQueue::Found::kCleared:
                // After a clear, partly joined tracks are dropped too, not delivered.
                joiner.Clear();
                break;
            case CRKbdInputQueue::Found::kFrame:
                DeliverFrame(frame, joiner);
                break;
            case CRKbdInputQueue::Found::kTone:
                DeliverTone(std::move(tone));
                break;
            case CRKbdInputQueue::Found::kNothing:
                break;
        }
    }
    // Tracks still being joined at the thread's end are discarded.
    joiner.Clear();
    input_.DropAll();
}

// MSR frames are joined into one delivery; type-128 units are joined by their own rule.
// Auto-disable runs after each delivery, and for the keylock after each frame though nothing is
// delivered.
void CRemoteKeyboardPortDoc::DeliverFrame(const std::vector<uint8_t>& frame, rkbd::MsrTrackJoiner& joiner) {
    if (unit_ == rkbd::kMsr) {
        const bool type128 = line_->GetUnitType() == static_cast<long>(rkbd::kUnitType128);
        std::optional<std::vector<uint8_t>> out = joiner.Take(frame.data(), frame.size(), type128);
        if (out) {
            DeliverPOData(*out);
            ApplyAutoDisable();
        }
        return;
    }
    // The keylock's position reaches its service object through the port's KeyLock event and
    // KeyPosition mapping, never as data.
    if (unit_ != rkbd::kKeylock) DeliverPOData(frame);
    ApplyAutoDisable();
}

// Sent through the back-call window; a failure is logged under the method name POData and delivery
// goes on.
void CRemoteKeyboardPortDoc::DeliverPOData(const std::vector<uint8_t>& frame) {
    const BackCallError error = SendPortData(binding_.Window(), traceChannel_, unit_, frame.data(),
                                             static_cast<int32_t>(frame.size()));
    if (error.Failed()) ReportBackCallFailure("POData", error.errorClass, error.code);
}

// Runs on the delivery thread. With no memory the request is dropped and the event is not set.
void CRemoteKeyboardPortDoc::DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request) {
    std::lock_guard<std::mutex> hold(completedLock_);
    try {
        completed_.push_back(std::move(request));
    } catch (const std::bad_alloc&) {
        return;
    }
    ::SetEvent(outputResult_.Get());
}

// A tone goes on after its application was killed (an endless asynchronous tone, a failure whose
// error is not answered, a synchronous tone whose caller waited), until COM lets the document go
// (never, under Wine): while the client has tones its application is looked for every
// Message_Interval. The look is made by the binding's watch: the application's thread may be the one
// waiting for the tone, and this thread must go on delivering its results meanwhile.
void CRemoteKeyboardPortDoc::LookForToneClient(CBackCallBinding::ThreadScope& scope) {
    if (watchTones_ && line_->HasTones(clientId_)) scope.LookForClient();
}

// The watch found the application gone: its tones end at once, and the document closes on the main
// thread (the binding's client-gone handler).
bool CRemoteKeyboardPortDoc::EndTonesOfGoneClient(CBackCallBinding::ThreadScope& scope) {
    // Returns true only once, when the watch reports the client gone; the caller stops calling
    // after that.
    if (!watchTones_ || !scope.ClientGone()) return false;
    line_->EndTones(clientId_);
    return true;
}

// Auto-disable acts only while the device is enabled, so repeated deliveries disable it once.
void CRemoteKeyboardPortDoc::ApplyAutoDisable() {
    if (autoDisable_ && deviceEnabled_) SetDeviceEnabled(false);
}

// Before open or after Unwind there is no writer, and the failure is not logged. Entries are
// written as errors with category 0.
void CRemoteKeyboardPortDoc::ReportBackCallFailure(const char* method, int32_t errorClass,
                                                   int32_t errorCode) {
    if (!eventLog_) return;
    const rkbd::EventLogEntry entry =
        rkbd::BackCallFailureEntry(insertions_, method, errorClass, errorCode, japanese_);
    platform::EventLogEntry record;
    record.type = EVENTLOG_ERROR_TYPE;
    record.category = 0;
    record.eventId = entry.eventId;
    record.insertions = entry.strings;
    record.rawData = entry.rawData;
    eventLog_->Write(record);
}
