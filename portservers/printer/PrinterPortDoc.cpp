/*
 * Serves one unit of a printer port line, either the printer or a cash drawer, for one service
 * object over a shared communications line. DoOpenService reads the unit's profile, creates the
 * events, starts a delivery thread and then an output thread, and registers as a client of the
 * line; Unwind undoes all of this from whatever point was reached. Written output queues in
 * requests_, and the output thread hands the head request to the line through HandHead. The line
 * returns finished records through InputSink into input_, and TakeInput moves them to results_,
 * which the service drains one at a time with DoGetOutputResult. Each record list has its own
 * mutex, and documentLock_ guards the in-flight count and the stop-on-error hold. A failed
 * stop-on-error request stops further hand-over until DoSOErrorResponse, DoClearOutput or
 * DoClearInput lifts the hold.
 */
#include "portservers/printer/PrinterPortDoc.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "framework/core/ResultCodes.h"
#include "framework/events/DeviceThreads.h"
#include "framework/events/core/EventRecord.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/ClockWait.h"
#include "portservers/printer/core/OutputDiscard.h"
#include "portservers/shell/core/PortNames.h"

// {3A43CE65-E00A-11D1-A40D-0020AFA49D5A}, {3A43CE66-...}, {3A43CE67-...}
const CLSID CLSID_PrinterPort = {
    0x3A43CE65, 0xE00A, 0x11D1, {0xA4, 0x0D, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};
// The type library and dispatch interface IDs share every field with the class ID except the
// first.
const IID LIBID_PrinterPort = {0x3A43CE66, 0xE00A, 0x11D1, {0xA4, 0x0D, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};
const IID DIID_PrinterPort = {0x3A43CE67, 0xE00A, 0x11D1, {0xA4, 0x0D, 0x00, 0x20, 0xAF, 0xA4, 0x9D, 0x5A}};

namespace {

using namespace opos::property;
using namespace portshell::soif_property;
namespace prop = escp::prop;

// Longest wait of the output thread. On each timeout it takes input and looks at the head request
// again, so a retried request's hold is rechecked at least this often.
constexpr DWORD kOutputWakeMs = 100;
// Pause after failing a head request on the not-exist or power-fail event. Those manual events
// stay set, so without the pause the loop would wake again at once.
constexpr DWORD kNotReadyFailPauseMs = 10;
// The callback names the delivery thread needs: PODirectIO, POError, POOutputComplete,
// POStatusUpdate (POProcessID optional).
constexpr long kDeliveryMask = 124;

// Manual-reset events start unsignalled. With a name, any process opening the same name gets the
// same event. A failed create gives an empty handle, which the callers test.
platform::UniqueHandle ManualEvent(const char* name = nullptr) {
    return platform::UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, name));
}

}  // namespace

// Built once, on the first call. ReadPort is added to the common methods, and OpenDrawer is this
// document's own method.
const platform::DispatchTable<CPrinterPortDoc>& CPrinterPortDoc::Dispatch() {
    using D = CPrinterPortDoc;
    static const platform::DispatchTable<D> table(
        CommonDispatch(platform::DispMethod<D>(soif::NameOf(soif::Method::kReadPort), &D::ReadPort)),
        {platform::DispMethod<D>(soif::NameOf(soif::Method::kOpenDrawer), &D::OpenDrawer)});
    return table;
}

CPrinterPortDoc::CPrinterPortDoc(CPrinterPortServer& server)
    : server_(server), environment_(server.Environment()) {
    // A service object whose process is gone has its binding closed at once, on this thread.
    binding_.SetClientGoneHandler([this] { CloseIfOpened(); });
}

// Closes the document if it is still open, the same call the client-gone handler makes.
CPrinterPortDoc::~CPrinterPortDoc() {
    CloseIfOpened();
}

// The line calls this for each record it gives back. A null record is ignored. The event is set
// after the lock is released, so the output thread can take the lock as soon as it wakes.
void CPrinterPortDoc::InputSink::Take(escp::RequestPtr record) {
    if (!record) return;
    {
        std::lock_guard<std::mutex> hold(doc_.input_.lock);
        doc_.input_.records.push_back(std::move(record));
    }
    ::SetEvent(doc_.inputEvent_.Get());
}

// --- OpenService and Close

long CPrinterPortDoc::DoOpenService(const OpenServiceArguments& args) {
    // A unit outside 0..4 would index the line's unit tables.
    if (!escp::IsDocumentUnit(args.unit)) return OPOS_E_ILLEGAL;
    {
        // The registry key lives only for this block; the profile is read into profile_.
        CRegUty key;
        // A profile that cannot be opened is reported as a device that does not exist.
        if (OpenProfile(args, &key) != OPOS_SUCCESS) return OPOS_E_NOEXIST;
        profile_ = escp::ReadDocumentProfile(key);
    }
    unit_ = args.unit;
    traceName_ = escp::DocumentTraceName(profile_.port, unit_);
    // A failure here needs no unwinding, because no event, thread or line registration exists yet.
    if (FAILED(binding_.Prepare(args.poif, kDeliveryMask, traceName_))) return OPOS_E_NOSERVICE;

    const std::string portObject = portshell::PortObjectName(profile_.port);
    powerFail_ = environment_.powerFailEvent();
    // Named after the port object, so every document and process opening the same name shares the
    // not-exist and resume signals for that port.
    notExist_ = ManualEvent(("OlePosPO_NotExist_" + portObject).c_str());
    resume_ = ManualEvent(("OlePosPO_Resume_" + portObject).c_str());
    // Unnamed and private to this document. Submit wakes the hand-over, clear resets the output
    // state, and the input and delivery events wake the two threads.
    submit_ = ManualEvent();
    clear_ = ManualEvent();
    inputEvent_ = ManualEvent();
    deliveryEvent_ = ManualEvent();
    // powerFail_ is not tested, because an environment may have no power-fail event.
    if (!notExist_ || !resume_ || !submit_ || !clear_ || !inputEvent_ || !deliveryEvent_) {
        Unwind();
        return OPOS_E_NOSERVICE;
    }
    // StartThreads unwinds by itself when it fails, so only its result is passed on.
    long result = StartThreads();
    if (result != OPOS_SUCCESS) return result;
    OpenTrace(traceName_, profile_.traceEnable, profile_.traceTick);

    // Registration fills clientId_, which the result event's name below depends on.
    result = RegisterWithLine();
    if (result == OPOS_SUCCESS) result = line_->Open();
    if (result == OPOS_SUCCESS) {
        // The name joins the unit code, the port and the low 16 bits of the client id, so each
        // client of a line gets its own result event. If the named event already existed, creating
        // it returns that event with its state unchanged, so it is reset here.
        const std::string name = portshell::BindingEventName(std::string(escp::UnitCode(unit_)),
                                                             profile_.port, clientId_ & 0xFFFF);
        outputResult_ = ManualEvent(name.c_str());
        if (outputResult_) {
            ::ResetEvent(outputResult_.Get());
        } else {
            result = OPOS_E_FAILURE;
        }
    }
    // A failure after the threads started unwinds the threads, the line registration and the
    // events together.
    if (result != OPOS_SUCCESS) {
        Unwind();
        return result;
    }
    {
        // Output starts with nothing in flight and no stop-on-error hold.
        std::lock_guard<std::mutex> hold(documentLock_);
        inFlight_.Reset();
        errorStop_ = false;
    }
    return OPOS_SUCCESS;
}

// The output thread is created only after the delivery thread has started and the binding reports
// itself bound on it. Any failure unwinds and answers no service.
long CPrinterPortDoc::StartThreads() {
    deliveryThread_ = CreateWorker([this](platform::WorkerThread& self) { DeliveryThread(self); });
    if (deliveryThread_) {
        ResumeWorker(deliveryThread_);
        if (binding_.WaitBound(deliveryThread_->Handle())) {
            outputThread_ = CreateWorker([this](platform::WorkerThread& self) { OutputThread(self); });
            if (outputThread_) {
                ResumeWorker(outputThread_);
                return OPOS_SUCCESS;
            }
        }
    }
    Unwind();
    return OPOS_E_NOSERVICE;
}

long CPrinterPortDoc::RegisterWithLine() {
    line_ =
        server_.Ports().GetComm(profile_.port, profile_.initString, profile_.traceEnable, profile_.traceTick);
    if (line_ == nullptr) return OPOS_E_FAILURE;
    // AddClient gives this unit its client id and the sink through which the line returns records
    // to input_.
    const long added = line_->AddClient(unit_, &clientId_, &sink_);
    if (added != OPOS_SUCCESS) return added;
    // registered_ makes Unwind remove the client from the line, rather than judge the line's other
    // users by IsOpen.
    registered_ = true;
    // The printer's settings are its own document's: a drawer document's profile need not name the
    // model.
    if (unit_ == escp::kUnitPrinter) line_->SetModelFlag(profile_.modelFlag);
    line_->SetPortKind(profile_.portKind);
    // Both drawers take their sense setting from this document's profile, whichever unit it
    // serves.
    line_->SetDrawerSense(escp::kUnitDrawer1, profile_.drawerSenseNormal);
    line_->SetDrawerSense(escp::kUnitDrawer2, profile_.drawerSenseNormal);
    if (unit_ == escp::kUnitPrinter) {
        line_->SetCommandTimeout(profile_.commandTimeout);
        line_->SetOfflineTimeout(profile_.offlineTimeout);
    }
    return OPOS_SUCCESS;
}

// Safe after a partial open or a second call: each step checks what exists before undoing it.
void CPrinterPortDoc::Unwind() {
    // The threads go first: both use the line until they end.
    StopThreads();
    if (line_ != nullptr) {
        long remaining = 0;
        // A registered client cancels its output and leaves. The line is closed and released only
        // when RemoveClient reports no clients left.
        if (registered_) {
            line_->CancelOutput(clientId_);
            line_->RemoveClient(clientId_, &remaining);
        } else {
            // Without a registration, an open line is taken to have other users and is left alone;
            // a closed one is released.
            remaining = line_->IsOpen() ? 1 : 0;
        }
        if (remaining == 0) {
            line_->Close();
            server_.Ports().ReleaseComm(line_);
        }
    }
    registered_ = false;
    line_ = nullptr;
    DropAllRecords();
    // Every handle is released, powerFail_ included; DoOpenService creates them again on the next
    // open.
    for (platform::UniqueHandle* event : {&powerFail_, &notExist_, &resume_, &submit_, &clear_, &inputEvent_,
                                          &deliveryEvent_, &outputResult_}) {
        event->Reset();
    }
    CloseTrace();
}

// Each thread's own event is set before waiting for it, so its wait returns and it can see the
// stop. The output thread ends first.
void CPrinterPortDoc::StopThreads() {
    if (outputThread_) ::SetEvent(inputEvent_.Get());
    WaitThreadEnd(outputThread_);
    if (deliveryThread_) ::SetEvent(deliveryEvent_.Get());
    WaitThreadEnd(deliveryThread_);
}

// Each list is cleared under its own lock, then the in-flight count and the stop-on-error hold are
// cleared under documentLock_.
void CPrinterPortDoc::DropAllRecords() {
    for (LockedList* list : {&input_, &delivery_, &requests_, &kept_, &results_, &errored_}) {
        std::lock_guard<std::mutex> hold(list->lock);
        list->records.clear();
    }
    std::lock_guard<std::mutex> hold(documentLock_);
    inFlight_.Reset();
    errorStop_ = false;
}

// A drawer is disabled and released here, before the unwind; for the printer, Unwind alone does
// the work.
long CPrinterPortDoc::DoClose() {
    if (unit_ == escp::kUnitDrawer1 || unit_ == escp::kUnitDrawer2) {
        if (deviceEnabled_) SetDeviceEnabled(false);
        if (claimed_) DoRelease();
    }
    Unwind();
    return OPOS_SUCCESS;
}

// --- Claim, Release, CheckHealth, DirectIO, LogicalReset, ReadPort

long CPrinterPortDoc::DoClaim() {
    // A second claim is a success. A claim the line refuses is reported as a timeout.
    if (claimed_) return OPOS_SUCCESS;
    if (line_->Claim(clientId_) != OPOS_SUCCESS) return OPOS_E_TIMEOUT;
    claimed_ = 1;
    // The response-enabled setting is applied again under the new claim; its result is not passed
    // on.
    SetResponseEnabled(responseEnabled_ != 0);
    if (unit_ == escp::kUnitPrinter) {
        // A printer claim starts with no power notice pending.
        line_->GetPowerNotice().Clear();
    }
    return OPOS_SUCCESS;
}

long CPrinterPortDoc::DoRelease() {
    if (!claimed_) return OPOS_E_ILLEGAL;
    // For any unit other than the two drawers, output is cleared, the device is disabled and input
    // is cleared before the line is released.
    if (unit_ != escp::kUnitDrawer1 && unit_ != escp::kUnitDrawer2) {
        DoClearOutput();
        if (deviceEnabled_) SetDeviceEnabled(false);
        DoClearInput();
    }
    // The power notice is cleared only when this client owns the printer, or no client does.
    if (unit_ == escp::kUnitPrinter && HoldsPrinter()) {
        line_->GetPowerNotice().Clear();
    }
    line_->Release(clientId_);
    claimed_ = 0;
    return OPOS_SUCCESS;
}

long CPrinterPortDoc::DoCheckHealth(long level) {
    if (!claimed_) return OPOS_E_NOTCLAIMED;
    if (!deviceEnabled_) return OPOS_E_DISABLED;
    switch (level) {
        case opos::kHealthInternal: {
            // The printer's own state: absent, in error or offline as the line last learnt it.
            escp::PrinterCondition condition;
            condition.lineTrouble = line_->LineTrouble() != 0;
            condition.state = line_->GetPrinterState();
            // InternalHealth turns the condition into a result and an extended code. The external
            // and interactive levels set their text and answer illegal; an unknown level leaves
            // the text as it was.
            const escp::Outcome outcome = escp::InternalHealth(condition, unit_);
            checkHealthText_ =
                outcome.result == OPOS_SUCCESS ? "Internal HCheck: Successful" : "Internal HCheck: Fail";
            SetResultCodeExtended(outcome.extended);
            return outcome.result;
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

// Commands 1 to 100 need a data pointer. Only command 100 acts, resetting the printer through the
// line; every other command is illegal.
long CPrinterPortDoc::DoDirectIO(long command, long* data, BSTR*) {
    if (command >= 1 && command <= 100 && data == nullptr) return OPOS_E_ILLEGAL;
    if (command == 100) return line_->ResetPrinter();
    return OPOS_E_ILLEGAL;
}

// The result is the line's readiness check for this client; no document state is changed here.
long CPrinterPortDoc::DoLogicalReset() {
    return line_->CheckReady(clientId_);
}

// Runs through Serve with ReadPort's method and tag. The count and the variant are left untouched.
long CPrinterPortDoc::ReadPort(long unit, long* count, VARIANT*, long* result, long* status) {
    return Serve(portshell::SoifMethod::kReadPort, method_tags::kReadPort, [&] {
        // Input reaches the service object only as events; nothing is read here.
        if (result != nullptr) *result = 0;
        if (status != nullptr) *status = 0;
        return OPOS_SUCCESS;
    });
}

// --- The printer error check

bool CPrinterPortDoc::HoldsPrinter() const {
    // A negative owner means no client holds the printer, which counts as holding it. Otherwise
    // the owner is compared with the low 16 bits of clientId_, the part written into records: for
    // example, 0x00030002 compares as 2.
    const long owner = line_->GetPrinterOwner();
    return owner < 0 || owner == (clientId_ & 0xFFFF);
}

bool CPrinterPortDoc::PowerNoticeHeld() const {
    return line_->GetPowerNotice().Held();
}

// Takes a snapshot of line trouble, busy state and printer state, and lets PrinterErrorCode judge
// it for this unit and station. 0 means no error.
int32_t CPrinterPortDoc::ErrorCode(int32_t station) const {
    escp::PrinterCondition condition;
    condition.lineTrouble = line_->LineTrouble() != 0;
    condition.busy = line_->PrinterBusy();
    condition.state = line_->GetPrinterState();
    return escp::PrinterErrorCode(condition, unit_, station);
}

// The code is adjusted for the busy case of a power notice, from the request flags and whether the
// notice is held.
int32_t CPrinterPortDoc::ErrorCodeFor(uint32_t flags, int32_t station) const {
    return escp::ApplyPowerNoticeBusy(ErrorCode(station), flags, unit_, PowerNoticeHeld());
}

// --- Output

long CPrinterPortDoc::DoWritePort(long unit, const std::vector<uint8_t>& bytes, long sequence, long flags,
                                  long station) {
    if (!escp::IsDocumentUnit(unit)) return OPOS_E_ILLEGAL;
    const uint32_t requestFlags = static_cast<uint32_t>(flags);
    // Only checked requests are refused here, by the printer's present error. Other requests are
    // queued and can fail later, when they are handed over.
    if (requestFlags & escp::kFlagChecked) {
        const escp::Outcome outcome = escp::MapErrorCode(ErrorCodeFor(requestFlags, station));
        if (outcome.result != OPOS_SUCCESS) {
            SetResultCodeExtended(outcome.extended);
            return outcome.result;
        }
    }
    // Allocation failure, both here and while copying below, becomes a result code instead of an
    // exception leaving the method.
    auto record = std::unique_ptr<escp::Request>(new (std::nothrow) escp::Request);
    if (!record) return OPOS_E_FAILURE;
    // When the model flag and request flags call for it, the confirmation request is appended.
    // kFlagConfirmAppended records this and is masked off again before DoGetOutputResult reports
    // the flags.
    const bool confirm = escp::NeedsConfirmation(profile_.modelFlag, requestFlags);
    try {
        // The reserve covers both the data and the appended confirmation, so the vector need not
        // grow again when the confirmation is inserted.
        record->data.reserve(bytes.size() + (confirm ? escp::kConfirmRequest.size() : 0));
        record->data = bytes;
        if (confirm)
            record->data.insert(record->data.end(), escp::kConfirmRequest.begin(),
                                escp::kConfirmRequest.end());
    } catch (const std::bad_alloc&) {
        return OPOS_E_FAILURE;
    }
    record->kind = escp::kKindPrintData;
    record->unit = unit;
    // Only the low 16 bits of the client id go into the record, as in every record this document
    // makes.
    record->client = clientId_ & 0xFFFF;
    record->flags = requestFlags | (confirm ? escp::kFlagConfirmAppended : 0);
    record->sequence = sequence;
    record->station = station;
    // remaining starts at the full length, confirmation included; HandHead sets it again on every
    // hand-over.
    record->remaining = static_cast<uint32_t>(record->data.size());
    {
        std::lock_guard<std::mutex> hold(requests_.lock);
        // Urgent requests go to the front of the queue, so among several urgent requests the
        // latest is handed over first.
        if (record->IsUrgent()) {
            requests_.records.push_front(std::move(record));
        } else {
            requests_.records.push_back(std::move(record));
        }
    }
    ::SetEvent(submit_.Get());
    return OPOS_SUCCESS;
}

// The device must be enabled. ErrorCode gets stations as its station argument, and any nonzero
// code is returned as the result.
long CPrinterPortDoc::OpenDrawer(long stations) {
    return Serve(portshell::SoifMethod::kOpenDrawer, method_tags::kOpenDrawer, [&]() -> long {
        if (!deviceEnabled_) return OPOS_E_DISABLED;
        const int32_t code = ErrorCode(stations);
        if (code != 0) return code;
        uint8_t kick[escp::kDrawerKickSize];
        // A copy of the current pin and pulse settings, so later property writes do not change
        // this kick.
        std::copy(kick_.bytes().begin(), kick_.bytes().end(), kick);
        escp::RequestPtr record = escp::MakeDrawerKick(unit_, clientId_ & 0xFFFF, kick);
        if (!record) return OPOS_E_FAILURE;
        // Straight to the line: a kick is not counted in flight, so its return lowers nothing.
        return line_->QueueRequest(std::move(record)) == OPOS_SUCCESS ? OPOS_SUCCESS : OPOS_E_FAILURE;
    });
}

// Gives a finished record its result and extended code, appends it to results_ and signals the
// result event so the service fetches it.
void CPrinterPortDoc::Complete(escp::RequestPtr record, int32_t result, int32_t extended) {
    record->result = result;
    record->extended = extended;
    {
        std::lock_guard<std::mutex> hold(results_.lock);
        results_.records.push_back(std::move(record));
    }
    ::SetEvent(outputResult_.Get());
}

// Under documentLock_, lifts the stop-on-error hold both here and in the line's flag for this
// client, sets or resets clear_, and zeroes the in-flight count. Setting clear_ makes the output
// thread reset the state again and look at the head request.
void CPrinterPortDoc::ResetOutputState(bool setClear) {
    std::lock_guard<std::mutex> hold(documentLock_);
    errorStop_ = false;
    line_->SetOutputErrorFlag(clientId_, false);
    if (setClear) {
        ::SetEvent(clear_.Get());
    } else {
        ::ResetEvent(clear_.Get());
    }
    inFlight_.Reset();
}

// Drops records returned but not yet taken, and failures held for an error response. Then it lifts
// the hold and cancels the client's output on the line.
long CPrinterPortDoc::DoClearInput() {
    {
        std::lock_guard<std::mutex> hold(input_.lock);
        input_.records.clear();
    }
    {
        std::lock_guard<std::mutex> hold(errored_.lock);
        errored_.records.clear();
    }
    ResetOutputState(false);
    line_->CancelOutput(clientId_);
    return OPOS_SUCCESS;
}

// Gathers every pending output of this client into discarded: the line's (CancelOutput, with
// keepWritten passed on), then the whole request queue. It reports them through results_ and drops
// waiting failures from input_.
void CPrinterPortDoc::DiscardOutputs(escp::RequestList discarded, bool keepWritten) {
    {
        std::lock_guard<std::mutex> hold(kept_.lock);
        kept_.records.clear();  // reported already
    }
    line_->CancelOutput(clientId_, &discarded, keepWritten);
    {
        std::lock_guard<std::mutex> hold(requests_.lock);
        escp::MoveAll(requests_.records, discarded);
    }
    {
        std::lock_guard<std::mutex> hold(input_.lock);
        escp::DiscardWaitingFailures(input_.records);
    }
    bool any = false;
    {
        std::lock_guard<std::mutex> hold(results_.lock);
        any = escp::ReportDiscarded(results_.records, std::move(discarded));
    }
    // The result event is set only when ReportDiscarded leaves something to fetch.
    if (any) ::SetEvent(outputResult_.Get());
}

// Failures held back from reporting are taken out of errored_ and discarded with the rest.
long CPrinterPortDoc::DoClearOutput() {
    escp::RequestList hidden;
    {
        std::lock_guard<std::mutex> hold(errored_.lock);
        hidden = escp::TakeHiddenFailures(errored_.records);
    }
    DiscardOutputs(std::move(hidden));
    ResetOutputState(false);
    // A reported power notice signals the result event again, so the service fetches the notice's
    // code from DoGetOutputResult.
    if (unit_ == escp::kUnitPrinter && deviceEnabled_ && line_->GetPowerNotice().Reported()) {
        ::SetEvent(outputResult_.Get());
    }
    return OPOS_SUCCESS;
}

long CPrinterPortDoc::DoGetOutputResult(SoifOutputResult* out) {
    *out = SoifOutputResult{};
    // Gives the service one record per call. Kinds 1 to 5 go to the delivery thread, and a power
    // notice returns its value. An output fills *out; a failure then either drops the rest of its
    // transaction or, under stop-on-error, is held in errored_ for an error response.
    escp::RequestPtr record;
    {
        std::lock_guard<std::mutex> hold(results_.lock);
        if (!results_.records.empty()) {
            record = std::move(results_.records.front());
            results_.records.pop_front();
        }
        // The event is reset under the list lock. A record pushed later signals the event again
        // after it is unlocked, so the event is never left reset while records wait.
        if (results_.records.empty()) ::ResetEvent(outputResult_.Get());
    }
    if (!record) {
        // With nothing queued, a reported power notice keeps answering with its code while the
        // printer is enabled.
        if (unit_ == escp::kUnitPrinter && deviceEnabled_ && line_->GetPowerNotice().Reported()) {
            return line_->GetPowerNotice().Code();
        }
        return portshell::kNoOutputResult;
    }
    // Kinds 1 to 5 are event records, not outputs: the delivery thread handles them, and the
    // service gets no output result.
    if (record->kind >= 1 && record->kind <= 5) {
        {
            std::lock_guard<std::mutex> hold(delivery_.lock);
            delivery_.records.push_back(std::move(record));
        }
        ::SetEvent(deliveryEvent_.Get());
        return portshell::kNoOutputResult;
    }
    if (record->kind == escp::kKindPowerNotice) {
        line_->GetPowerNotice().MarkReported();
        return record->value;
    }
    // Any other record that is not an output is dropped here.
    if (!record->IsOutput()) return portshell::kNoOutputResult;

    const bool succeeded = escp::Succeeded(*record);
    const bool stopOnError = (record->flags & escp::kFlagStopOnError) != 0;
    bool hidden = false;
    // The owner's set-up is never hidden: the service waits for its result.
    if (!succeeded && stopOnError && !escp::IsOwnersSetUp(*record)) {
        std::lock_guard<std::mutex> hold(documentLock_);
        std::lock_guard<std::mutex> holdErrored(errored_.lock);
        // A failure is hidden only while the stop holds and an earlier failure already waits in
        // errored_, so one stop reports one failure.
        hidden = errorStop_ && !errored_.records.empty();
    }
    long answer = portshell::kNoOutputResult;
    if (!hidden) {
        // The flags are reported as they were written, without the confirmation bit this document
        // added.
        out->kind = static_cast<long>(record->flags & ~escp::kFlagConfirmAppended);
        out->result = record->result;
        out->extended = record->extended;
        out->outputId = record->sequence;
        out->value = record->station;
        answer = OPOS_SUCCESS;
        // The request that ends a power notice: reported with result 0 while the notice was reported.
        if (unit_ == escp::kUnitPrinter && deviceEnabled_ && line_->GetPowerNotice().Reported() &&
            static_cast<uint32_t>(out->kind) == escp::kOwnersSetUpFlags && record->result == 0) {
            line_->GetPowerNotice().SetUpByOwner();
            ::SetEvent(submit_.Get());  // the requests the notice held go now
        }
    }
    // A successful stop-on-error record with result 0 and one of the flag bits 0x0030 is kept for
    // a retry. The last record of the transaction clears all that were kept.
    if (succeeded) {
        if (stopOnError && record->result == 0 && (record->flags & 0x0030)) {
            std::lock_guard<std::mutex> hold(kept_.lock);
            if (record->flags & escp::kFlagLastOfTransaction) {
                kept_.records.clear();  // the transaction is complete
            } else {
                kept_.records.push_back(std::move(record));
            }
        }
        return answer;
    }
    if (!stopOnError) {
        // A failed request takes the rest of its transaction with it.
        bool reached = (record->flags & escp::kFlagLastOfTransaction) != 0;
        // The search stops where the transaction's last record is found, looking in order at
        // results_, input_, the line and then the request queue.
        if (!reached) {
            std::lock_guard<std::mutex> hold(results_.lock);
            reached = escp::RemoveRestOfTransaction(results_.records, *record);
        }
        if (!reached) {
            std::lock_guard<std::mutex> hold(input_.lock);
            // Records taken from input_ were counted in flight, so each one is counted back.
            reached = escp::RemoveRestOfTransaction(input_.records, *record, [this](escp::RequestPtr r) {
                std::lock_guard<std::mutex> holdDoc(documentLock_);
                inFlight_.Returned(*r);
            });
        }
        if (!reached) {
            // The client's records the line kept behind the transaction come back with their own
            // results.
            escp::RequestList behind;
            long count = 0;
            // The returned flags show whether the line held the transaction's last record. count
            // tells how many of the removed records were in flight.
            const uint32_t last = line_->RemoveTransaction(behind, record->flags, record->sequence,
                                                           record->station, clientId_, &count);
            {
                std::lock_guard<std::mutex> holdDoc(documentLock_);
                inFlight_.Lower(count);
            }
            if (!behind.empty()) {
                {
                    std::lock_guard<std::mutex> hold(results_.lock);
                    escp::MoveAll(behind, results_.records);
                }
                ::SetEvent(outputResult_.Get());
            }
            reached = (last & escp::kFlagLastOfTransaction) != 0;
        }
        if (!reached) {
            std::lock_guard<std::mutex> hold(requests_.lock);
            escp::RemoveRestOfTransaction(requests_.records, *record);
        }
        return answer;
    }
    // A failed stop-on-error record waits for SOErrorResponse; a waiting synchronous request of this
    // client learns the outcome now.
    const int32_t result = hidden ? 0 : record->result;
    // A hidden failure passes result 0 and extended code 0 to the waiting synchronous request.
    const int32_t extended = hidden ? 0 : record->extended;
    {
        std::lock_guard<std::mutex> hold(errored_.lock);
        errored_.records.push_back(std::move(record));
    }
    escp::RequestList found;
    long count = 0;
    // The line is searched first. Next comes input_, newest checked output first, and then the
    // request queue, newest checked request first. Only the first list that yields a record is
    // used.
    line_->TakeSyncRecord(found, result, extended, clientId_, &count);
    {
        std::lock_guard<std::mutex> hold(documentLock_);
        inFlight_.Lower(count);
    }
    if (found.empty()) {
        std::lock_guard<std::mutex> hold(input_.lock);
        auto& list = input_.records;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (*it && (*it)->IsOutput() && ((*it)->flags & escp::kFlagChecked)) {
                found.push_back(std::move(*it));
                // std::next(it).base() is the forward iterator to the element that it points at.
                list.erase(std::next(it).base());
                std::lock_guard<std::mutex> holdDoc(documentLock_);
                inFlight_.Returned(*found.back());
                break;
            }
        }
    }
    if (found.empty()) {
        std::lock_guard<std::mutex> hold(requests_.lock);
        auto& list = requests_.records;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (*it && ((*it)->flags & escp::kFlagChecked)) {
                found.push_back(std::move(*it));
                list.erase(std::next(it).base());
                break;
            }
        }
    }
    for (escp::RequestPtr& sync : found) {
        if (!sync) continue;
        Complete(std::move(sync), result, extended);
    }
    return answer;
}

// With no failure waiting, only the output state is reset. Response 12 drops the owner's set-up
// when that failed first; otherwise it clears the failed transaction and discards all other output
// of this client. Any other response queues the transaction again. Every path ends in
// ResetOutputState(true), which lifts the stop and wakes the output thread.
long CPrinterPortDoc::DoSOErrorResponse(long response, long) {
    std::unique_lock<std::mutex> holdErrored(errored_.lock);
    auto& errored = errored_.records;
    if (escp::FirstFailure(errored) == nullptr) {
        holdErrored.unlock();
    } else if (response == 12 && escp::IsOwnersSetUp(*escp::FirstFailure(errored))) {
        // The service gives up its own set-up: that goes, and the application's output stays.
        escp::ClearedFailure cleared = escp::TakeClearedFailure(errored);
        holdErrored.unlock();
        bool any = false;
        {
            std::lock_guard<std::mutex> hold(results_.lock);
            any = escp::ReportDiscarded(results_.records, std::move(cleared.discarded));
        }
        if (any) ::SetEvent(outputResult_.Get());
    } else if (response == 12) {
        // Cleared: the failed job goes without another report (its ErrorEvent was the one), the rest
        // of its transaction with it, and every other output of this client is discarded.
        escp::ClearedFailure cleared = escp::TakeClearedFailure(errored);
        holdErrored.unlock();
        const escp::Request& of = *cleared.failed;
        // The same search as in DoGetOutputResult. Here records removed from the line join the
        // discarded list instead of results_, and nothing from input_ is counted back.
        bool reached = cleared.reachedLast;
        escp::RequestList discarded = std::move(cleared.discarded);
        if (!reached) {
            std::lock_guard<std::mutex> hold(results_.lock);
            reached = escp::RemoveRestOfTransaction(results_.records, of);
        }
        if (!reached) {
            std::lock_guard<std::mutex> hold(input_.lock);
            reached = escp::RemoveRestOfTransaction(input_.records, of);
        }
        if (!reached) {
            long count = 0;
            reached =
                (line_->RemoveTransaction(discarded, of.flags, of.sequence, of.station, clientId_, &count) &
                 escp::kFlagLastOfTransaction) != 0;
        }
        if (!reached) {
            std::lock_guard<std::mutex> hold(requests_.lock);
            escp::RemoveRestOfTransaction(requests_.records, of);
        }
        DiscardOutputs(std::move(discarded), true);
    } else {
        // Retry: the transaction goes out again from its first kept record, and waits for a printer
        // that is away or starting rather than failing again at once.
        const uint32_t now = environment_.Clock().TickCount();
        // Every retried record is given the current tick and a bound derived from the command
        // timeout; ChooseHandOver judges it against these.
        const uint32_t bound = escp::RetryBoundMs(static_cast<uint32_t>(profile_.commandTimeout));
        std::lock_guard<std::mutex> holdKept(kept_.lock);
        // kept_ ends up in this order: earlier kept successes, then the held failures, then
        // stop-on-error print data still waiting in results_.
        for (auto& record : errored) {
            if (record) kept_.records.push_back(std::move(record));
        }
        errored.clear();
        {
            std::lock_guard<std::mutex> hold(results_.lock);
            auto& list = results_.records;
            for (auto it = list.begin(); it != list.end();) {
                if (*it && (*it)->IsPrintData() && ((*it)->flags & escp::kFlagStopOnError)) {
                    kept_.records.push_back(std::move(*it));
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::lock_guard<std::mutex> hold(requests_.lock);
        // Taking from the back and pushing to the front puts the kept records at the head of the
        // queue in their own order. For kept A, B, C, the queue becomes A, B, C, then the requests
        // written since.
        while (!kept_.records.empty()) {
            escp::MarkRetried(*kept_.records.back(), now, bound);
            requests_.records.push_front(std::move(kept_.records.back()));
            kept_.records.pop_back();
        }
        // errored_ stays locked through the whole move, until the retried records are queued.
        holdErrored.unlock();
    }
    ResetOutputState(true);
    return OPOS_SUCCESS;
}

// --- The output thread

void CPrinterPortDoc::OutputThread(platform::WorkerThread& self) {
    // Each round, whether woken by an event or by a timeout, runs holding outputWork_, so only one
    // round runs at a time.
    const platform::Clock& clock = environment_.Clock();
    // The power-fail event is absent only in an environment without one.
    std::vector<HANDLE> waitOn = {self.StopEvent(), inputEvent_.Get(), clear_.Get(),
                                  submit_.Get(),    resume_.Get(),     notExist_.Get()};
    if (powerFail_) waitOn.push_back(powerFail_.Get());
    for (;;) {
        const DWORD woke =
            platform::WaitForAny(clock, waitOn.data(), static_cast<DWORD>(waitOn.size()), kOutputWakeMs);
        // Index 0 is the thread's stop event; a failed wait also ends the thread.
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED || self.StopRequested()) break;
        std::lock_guard<std::mutex> working(outputWork_);
        // The woken index maps back to its handle, and a timeout maps to null.
        const HANDLE event = woke == WAIT_TIMEOUT ? nullptr : waitOn[woke - WAIT_OBJECT_0];
        if (event == clear_.Get()) {
            ResetOutputState(false);
            HandHead();
        } else if (event == inputEvent_.Get()) {
            TakeInput();
        } else if (event == nullptr) {
            // A retried request waiting at the head is looked at again.
            TakeInput();
            HandHead();
        } else if (event == submit_.Get() || event == resume_.Get()) {
            HandHead();
        } else {
            FailHeadNotReady();
            clock.Sleep(kNotReadyFailPauseMs);
        }
    }
    // Records returned after the loop ends are dropped.
    std::lock_guard<std::mutex> hold(input_.lock);
    input_.records.clear();
}

// Takes one record per call. The input event is reset only when input_ is found empty, so while
// records remain the thread wakes again at once for the next one.
void CPrinterPortDoc::TakeInput() {
    escp::RequestPtr record;
    {
        std::lock_guard<std::mutex> hold(input_.lock);
        if (input_.records.empty()) {
            ::ResetEvent(inputEvent_.Get());
        } else {
            record = std::move(input_.records.front());
            input_.records.pop_front();
        }
    }
    if (!record) return;
    {
        // Out of flight and into the results at once: the open-output count (8101) never misses it.
        std::lock_guard<std::mutex> hold(results_.lock);
        {
            std::lock_guard<std::mutex> holdDoc(documentLock_);
            if (record->IsOutput()) inFlight_.Returned(*record);
            // A failed stop-on-error record starts the stop, both here and in the line's flag for
            // this client.
            if (escp::FailedStopOnError(*record)) {
                errorStop_ = true;
                line_->SetOutputErrorFlag(clientId_, true);
            }
        }
        results_.records.push_back(std::move(record));
    }
    ::SetEvent(outputResult_.Get());
    // The returned record may have been the last in flight, which lets the next request go.
    WakeWhenIdle();
}

// Signals submit only when requests wait, no stop holds and nothing is in flight.
void CPrinterPortDoc::WakeWhenIdle() {
    std::lock_guard<std::mutex> hold(requests_.lock);
    std::lock_guard<std::mutex> holdDoc(documentLock_);
    if (!requests_.records.empty() && !errorStop_ && inFlight_.Count() == 0) ::SetEvent(submit_.Get());
}

// Callers hold documentLock_, which guards errorStop_ and inFlight_ in this snapshot.
escp::HandOverConditions CPrinterPortDoc::HandOverNow() const {
    escp::HandOverConditions conditions;
    conditions.errorStop = errorStop_;
    conditions.inFlight = inFlight_.Count();
    // The printer counts as able to receive while DSR is set in the last modem status.
    conditions.printerReceives = (line_->GetLastModemStatus() & escp::kModemDsr) != 0;
    conditions.clientOutputError = line_->GetOutputErrorFlag(clientId_);
    conditions.now = environment_.Clock().TickCount();
    return conditions;
}

void CPrinterPortDoc::HandHead() {
    std::unique_lock<std::mutex> hold(requests_.lock);
    // Null entries at the front of the queue are removed before the choice is made.
    auto& list = requests_.records;
    while (!list.empty() && !list.front()) list.pop_front();
    std::lock_guard<std::mutex> holdDoc(documentLock_);
    // ChooseHandOver gets the queue, the snapshot and, for each request, its error check under its
    // own flags and station.
    const escp::HandOverDecision decision = escp::ChooseHandOver(
        list, HandOverNow(), [this](const escp::Request& r) { return ErrorCodeFor(r.flags, r.station); });
    switch (decision.action) {
        // For nothing or wait, submit is reset. The next timeout, returned input or another event
        // brings the next look.
        case escp::HandOverAction::kNothing:
        case escp::HandOverAction::kWait:
            ::ResetEvent(submit_.Get());
            return;
        case escp::HandOverAction::kHand: {
            const auto at = list.begin() + static_cast<std::ptrdiff_t>(decision.index);
            escp::RequestPtr record = std::move(*at);
            list.erase(at);
            // A retried record is sent again from its start, with its results cleared.
            record->result = record->extended = 0;
            record->sent = 0;
            record->remaining = static_cast<uint32_t>(record->data.size());
            // The record is counted in flight before the line owns it, under documentLock_.
            // TakeInput needs the same lock, so it always finds the record counted.
            inFlight_.Hand(*record);
            line_->QueueRequest(std::move(record));
            return;
        }
        case escp::HandOverAction::kFail:
            break;
    }
    // On a fail, the front record is completed with decision.code mapped to a result and an
    // extended code. A stop-on-error print request also starts the stop.
    escp::RequestPtr record = std::move(list.front());
    list.pop_front();
    const escp::Outcome outcome = escp::MapErrorCode(decision.code);
    if (record->IsPrintData() && (record->flags & escp::kFlagStopOnError)) {
        errorStop_ = true;
        line_->SetOutputErrorFlag(clientId_, true);
    }
    ::ResetEvent(submit_.Get());
    Complete(std::move(record), outcome.result, outcome.extended);
}

// FailsWhileAway decides whether the head request fails now. If it does, the request completes
// with no-hardware, and a stop-on-error print request starts the stop.
void CPrinterPortDoc::FailHeadNotReady() {
    std::lock_guard<std::mutex> hold(requests_.lock);
    std::lock_guard<std::mutex> holdDoc(documentLock_);
    auto& list = requests_.records;
    if (!escp::FailsWhileAway(list, HandOverNow(), OPOS_E_NOHARDWARE)) return;
    escp::RequestPtr record = std::move(list.front());
    list.pop_front();
    if (!record) return;
    if (record->IsPrintData() && (record->flags & escp::kFlagStopOnError)) {
        errorStop_ = true;
        line_->SetOutputErrorFlag(clientId_, true);
    }
    Complete(std::move(record), OPOS_E_NOHARDWARE, 0);
}

// --- The delivery thread

void CPrinterPortDoc::DeliveryThread(platform::WorkerThread& self) {
    // The thread stays bound to the callback binding for its whole life.
    CBackCallBinding::ThreadScope scope(binding_);
    if (!scope.Bound()) return;  // OpenService answers 104 and stops the thread
    const platform::Clock& clock = environment_.Clock();
    const HANDLE handles[] = {self.StopEvent(), deliveryEvent_.Get()};
    for (;;) {
        const DWORD woke =
            platform::WaitForAny(clock, handles, 2, static_cast<DWORD>(profile_.messageInterval));
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED || self.StopRequested()) break;
        if (woke == WAIT_TIMEOUT) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT ends only this round of pumping; the thread goes on waiting.
                if (message.message == WM_QUIT) break;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            continue;
        }
        escp::RequestPtr record;
        {
            std::lock_guard<std::mutex> hold(delivery_.lock);
            if (delivery_.records.empty()) {
                ::ResetEvent(deliveryEvent_.Get());
                // The event is reset under the delivery lock when the list is empty, the same
                // pattern as TakeInput uses.
                continue;
            }
            record = std::move(delivery_.records.front());
            delivery_.records.pop_front();
        }
        if (!record || record->kind != escp::kKindDirectIo) continue;  // only DirectIO records are made
        CDirectIOEventRecord event;
        // The record's secondValue becomes the event's value, and its value becomes the event's
        // data.
        event.value = record->secondValue;
        event.data = record->value;
        // Traced before and after the send, the second trace with the binding's last error class
        // and code.
        traceChannel_.Write("EDio", 2, event.value, event.data);
        binding_.Window().Send(event);
        const BackCallError error = binding_.Window().LastError();
        traceChannel_.Write("eDio", 2, error.errorClass, error.code);
    }
    std::lock_guard<std::mutex> hold(delivery_.lock);
    delivery_.records.clear();
}

// --- Properties

bool CPrinterPortDoc::ReadNumber(long index, long* value) {
    // Common properties are tried first. Each value read from the line is also kept in
    // keptValues_, so after the line is gone the last value read is returned.
    if (ReadCommonNumber(index, value)) return true;
    // The line's values are read only while the document has its line; otherwise the kept ones.
    switch (index) {
        case kSlotConfiguration:
            if (line_ != nullptr) keptValues_.slotConfiguration = line_->GetSlotConfiguration(unit_);
            *value = keptValues_.slotConfiguration;
            return true;
        case kSlotExists:
            if (line_ != nullptr) keptValues_.slotPresent = line_->GetSlotPresent(unit_) ? 1 : 0;
            *value = keptValues_.slotPresent;
            return true;
        case kLineState:
            if (line_ != nullptr) {
                DWORD status = 0;
                line_->GetModemStatus(&status);
                keptValues_.modemStatus = static_cast<int32_t>(status);
            }
            *value = keptValues_.modemStatus;
            return true;
        case prop::kPinSelection:
            *value = kick_.pin();
            return true;
        case prop::kPulseOnTime:
            *value = kick_.pulseOn();
            return true;
        case prop::kPulseOffTime:
            *value = kick_.pulseOff();
            return true;
        case prop::kDrawer2PollInterval:
            if (line_ != nullptr) keptValues_.pollInterval = line_->GetPollInterval();
            *value = keptValues_.pollInterval;
            return true;
        // All four locks are held so that the sum describes one moment.
        case prop::kOpenOutputs: {
            std::lock_guard<std::mutex> r(requests_.lock);
            std::lock_guard<std::mutex> e(errored_.lock);
            std::lock_guard<std::mutex> s(results_.lock);
            std::lock_guard<std::mutex> d(documentLock_);
            // Outputs only: an event record waiting to be fetched (a DirectIO byte, a power notice)
            // is no open output, and the service takes the count 0 for idle.
            const auto results = std::count_if(results_.records.begin(), results_.records.end(),
                                               [](const escp::RequestPtr& r) { return r && r->IsOutput(); });
            // For example, 2 queued requests, 1 held failure, 1 unfetched output result and 1 in
            // flight give 5.
            keptValues_.openOutputs =
                static_cast<int32_t>(requests_.records.size() + errored_.records.size() +
                                     static_cast<size_t>(results)) +
                inFlight_.Count();
            *value = keptValues_.openOutputs;
            return true;
        }
        case prop::kStatusBlock:
            if (line_ != nullptr) keptValues_.statusBlock = line_->GetStatusBlock();
            *value = static_cast<long>(keptValues_.statusBlock);
            return true;
        default:
            return false;
    }
}

// Kick settings stay in the document and take effect at the next OpenDrawer. The poll interval
// goes straight to the line.
long CPrinterPortDoc::WriteOwnNumber(long index, long value) {
    switch (index) {
        case prop::kPinSelection:
            kick_.SetPin(value);
            return OPOS_SUCCESS;
        case prop::kPulseOnTime:
            kick_.SetPulseOn(value);
            return OPOS_SUCCESS;
        case prop::kPulseOffTime:
            kick_.SetPulseOff(value);
            return OPOS_SUCCESS;
        case prop::kDrawer2PollInterval:
            line_->SetPollInterval(value);
            return OPOS_SUCCESS;
        default:
            return OPOS_E_ILLEGAL;
    }
}

// Setting the present state again is a success. Enabling needs the slot present and, for the
// printer, no line trouble.
long CPrinterPortDoc::SetDeviceEnabled(bool enable) {
    if (enable == (deviceEnabled_ != 0)) return OPOS_SUCCESS;
    if (enable && !line_->GetSlotPresent(unit_)) return OPOS_E_NOHARDWARE;
    // A printer switched off or gone (or the power failed) has nothing to enable.
    if (enable && unit_ == escp::kUnitPrinter && line_->LineTrouble() != 0) return OPOS_E_NOHARDWARE;
    if (unit_ == escp::kUnitPrinter && HoldsPrinter()) {
        line_->GetPowerNotice().Clear();
    }
    const long result = line_->SetDeviceEnable(clientId_, enable);
    // Only a successful enable leaves the document enabled; a disable clears the flag whatever the
    // line answers.
    deviceEnabled_ = enable && result == OPOS_SUCCESS;
    // Event delivery through the binding follows the enabled state.
    binding_.Window().SetDeliverySwitch(deviceEnabled_ != 0);
    // A drawer-2 document asks the line for a fresh report on every change of state.
    if (unit_ == escp::kUnitDrawer2) line_->RequestDrawer2Report();
    return result;
}

// While the device is enabled, enabling succeeds at once. Otherwise enabling needs a ready line
// and the slot present. The readiness check for this client decides the stored state and is
// returned, for a disable as well.
long CPrinterPortDoc::SetResponseEnabled(bool enable) {
    if (enable && deviceEnabled_) return OPOS_SUCCESS;
    if (enable && line_->WaitReady() == 0) return OPOS_E_NOHARDWARE;
    if (enable && !line_->GetSlotPresent(unit_)) return OPOS_E_NOHARDWARE;
    const long result = line_->CheckReady(clientId_);
    responseEnabled_ = enable && result == OPOS_SUCCESS;
    return result;
}
